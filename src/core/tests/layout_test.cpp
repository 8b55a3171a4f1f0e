/*
 * Tests how root_for picks the data root from a system name and an environment lookup, how
 * process_env reads the real environment, and how Layout builds profile, version and settings
 * paths under a root.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/layout.hpp"

namespace orvex::core {

namespace {

// root is nullopt where no root can be found.
struct RootCase {
    const char* system;
    std::map<std::string, std::string> env;
    std::optional<std::string> root;
};

TEST(RootFor, FollowsTheEnvironment) {
    // On linux a non-empty XDG_DATA_HOME wins and is used even when relative; an empty one counts
    // as unset, so HOME/.local/share follows, and with neither there is no root. macos reads only
    // HOME and ignores XDG_DATA_HOME. windows reads only APPDATA.
    const RootCase cases[] = {
        {"linux", {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/orvex"},
        {"linux", {{"HOME", "/home/u"}}, "/home/u/.local/share/orvex"},
        {"linux", {{"XDG_DATA_HOME", "/data"}}, "/data/orvex"},
        {"linux", {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/orvex"},
        {"linux", {{"XDG_DATA_HOME", "data"}}, "data/orvex"},
        {"linux", {}, std::nullopt},
        {"linux", {{"HOME", ""}}, std::nullopt},
        {"linux", {{"XDG_DATA_HOME", ""}, {"HOME", ""}}, std::nullopt},
        {"macos", {{"HOME", "/Users/u"}}, "/Users/u/Library/Application Support/orvex"},
        {"macos", {{"XDG_DATA_HOME", "/data"}}, std::nullopt},
        {"windows", {{"APPDATA", "C:/Users/u/AppData"}}, "C:/Users/u/AppData/orvex"},
        {"windows", {{"HOME", "/home/u"}}, std::nullopt},
        // Any other name is treated as linux; names are compared exactly.
        {"Linux", {{"HOME", "/h"}}, "/h/.local/share/orvex"},
        {"MACOS", {{"HOME", "/h"}}, "/h/.local/share/orvex"},
    };
    for (const auto& c : cases) {
        // The lambda stands in for the environment, returning nullopt for absent names, so
        // root_for is tested without touching the process environment.
        auto env = [&](std::string_view name) -> std::optional<std::string> {
            auto it = c.env.find(std::string(name));
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        };
        auto got = layout::root_for(c.system, env);
        SCOPED_TRACE(c.system);
        if (c.root) {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->string(), *c.root);
        } else {
            // gtest evaluates the streamed path only when the check fails, which is exactly when
            // got holds a value.
            EXPECT_FALSE(got.has_value()) << got->string();
        }
    }
}

TEST(ProcessEnv, TreatsNonUtf8AsAbsent) {
    ::setenv("ORVEX_TEST_VAR", "\xff\xfe", 1);
    // The value is set but is not UTF-8, so it reads as absent rather than as raw bytes.
    EXPECT_FALSE(layout::process_env("ORVEX_TEST_VAR").has_value());
    ::setenv("ORVEX_TEST_VAR", "/data", 1);
    EXPECT_EQ(layout::process_env("ORVEX_TEST_VAR"), "/data");
    ::unsetenv("ORVEX_TEST_VAR");
    // An unset variable is also absent.
    EXPECT_FALSE(layout::process_env("ORVEX_TEST_VAR").has_value());
}

TEST(Layout, Folders) {
    // Each accessor appends a fixed subfolder or file under the root.
    layout::Layout l{"/r"};
    EXPECT_EQ(l.profile("White"), std::filesystem::path("/r/profiles/White"));
    EXPECT_EQ(l.version("0.2.8"), std::filesystem::path("/r/versions/0.2.8"));
    EXPECT_EQ(l.settings_file(), std::filesystem::path("/r/launcher/settings.json"));
}

}  // namespace

}  // namespace orvex::core
