/*
 * Checks the pure helpers of the launch module: the order of the game program's start arguments,
 * the choice of its data root folder, and the JSON answer of `play`. Each table test runs its
 * cases through one function and tags any failure with the case's `what` text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launch/launch.hpp"

namespace orvex::launch {

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

// The rows cover each optional part alone and then all together. Together they pin the fixed
// order: profile dir, window, data root, layout or two screens, and the join link last.
TEST(OrvexArgs, OrderOfEveryCombination) {
    struct Case {
        const char* what;
        std::string data_root;
        std::optional<std::string> code;
        bool one_screen;
        Args want;
    };
    const std::vector<Case> cases = {
        {"alone, two screens, own folder",
         "",
         std::nullopt,
         false,
         {"--profile-dir", "/d/profiles/Black", "--window", "--two-screens"}},
        {"data root given",
         "/g/extract-IRAO",
         std::nullopt,
         false,
         {"--profile-dir", "/d/profiles/Black", "--window", "--data-root", "/g/extract-IRAO", "--two-screens"}},
        {"one screen", "", std::nullopt, true, {"--profile-dir", "/d/profiles/Black", "--window", "--layout", "one"}},
        {"joining, two screens",
         "",
         "abc",
         false,
         {"--profile-dir", "/d/profiles/Black", "--window", "--two-screens", "orvex://join/abc"}},
        {"everything",
         "/g/x",
         "K-9_z",
         true,
         {"--profile-dir", "/d/profiles/Black", "--window", "--data-root", "/g/x", "--layout", "one",
          "orvex://join/K-9_z"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launch::orvex_args("/d/profiles/Black", c.data_root, c.code, c.one_screen), c.want) << c.what;
}

// Each path stays one argument, with its quotes, spaces, semicolon and dollar sign as given. Index
// 4 is the data root because it follows --profile-dir, the path, --window and --data-root.
TEST(OrvexArgs, PathsPassAsSingleArgumentsUnquoted) {
    const Args got = launch::orvex_args("/d/profiles/My \"Team\" $HOME", "/g/a b;c", "x", false);
    EXPECT_EQ(got[1], "/d/profiles/My \"Team\" $HOME");
    EXPECT_EQ(got[4], "/g/a b;c");
}

// The profile's own folder wins even for IRBO and even with no home. Otherwise IRBO or a missing
// home gives empty text, and any other code gives home/extract-<code>.
TEST(DataRootText, ChoosesTheFolderTheGameIsGiven) {
    const std::optional<fs::path> home = fs::path("/h/orvex");
    struct Case {
        const char* what;
        std::string profile_root;
        std::string code;
        std::optional<fs::path> home;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"English Black keeps the program's default", "", "IRBO", home, ""},
        {"English White", "", "IRAO", home, "/h/orvex/extract-IRAO"},
        {"French Black", "", "IRBF", home, "/h/orvex/extract-IRBF"},
        {"no home folder", "", "IRAO", std::nullopt, ""},
        {"the profile's own folder wins", "/games/kel", "IRAO", home, "/games/kel"},
        {"the profile's own folder, English Black", "/games/kel", "IRBO", std::nullopt, "/games/kel"},
    };
    for (const auto& c : cases) EXPECT_EQ(launch::data_root_text(c.profile_root, c.code, c.home), c.want) << c.what;
}

// Both branches go through absolute_path, so a relative folder is joined onto the current working
// folder; that is why the expected text is built from current_path.
TEST(DataRootText, RelativeFoldersBecomeAbsolute) {
    const fs::path cwd = fs::current_path();
    EXPECT_EQ(launch::data_root_text("games/kel", "IRBO", std::nullopt), (cwd / "games/kel").native());
    EXPECT_EQ(launch::data_root_text("", "IRAO", fs::path("rel/orvex")), (cwd / "rel/orvex/extract-IRAO").native());
}

// 0xFF is not valid UTF-8; utf8_lossy puts the replacement character U+FFFD, bytes EF BF BD, in
// its place and keeps the rest of the path.
TEST(DataRootText, HomeThatIsNotUtf8IsReplaced) {
    const std::string got = launch::data_root_text("", "IRAO",
                                                   fs::path("/h/\xff"
                                                            "x"));
    EXPECT_EQ(got, "/h/\xEF\xBF\xBDx/extract-IRAO");
}

// ordered_json dumps compactly, with `version` as the only key.
TEST(StartedJson, OneVersionKey) {
    EXPECT_EQ(launch::to_json(launch::Started{"local"}).dump(), R"({"version":"local"})");
}

}  // namespace

}  // namespace orvex::launch
