/*
 * Exercises the profile module against real temporary folders: name checks, listing and lookup,
 * making and repairing the two fixed profiles, reading and writing profile.json, the setters, the
 * data-root guard and copy_dir. Each test builds its own TempRoot, lays files down with its write
 * helper, calls a profile function with a files::Reader and the root's layout or path, then reads
 * files back with slurp to check the bytes. Most tests are tables of cases run in a loop, so a new
 * rule usually needs only a new row. Error texts are compared exactly, so rewording a message in
 * the module means changing it here too.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>

#include "core/profile.hpp"
#include "core_testsupport.hpp"
#include "orvex/files.hpp"

namespace orvex::core {

namespace {

namespace fs = std::filesystem;
using testcore::TempRoot;

// A failed read yields a marker text rather than an empty string, so a missing file never passes
// for an expected empty one.
std::string slurp(const fs::path& p) {
    auto r = files::Reader{}.read(p);
    return r ? *r : std::string("<unreadable>");
}

// Keeps the names in the order given, so listing order can be checked against one vector.
std::vector<std::string> names_of(const std::vector<Profile>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.name);
    return out;
}

// The default body names only the latest version, so the profile reads back as the defaults unless
// a test passes its own JSON.
void make_profile(const TempRoot& r, const std::string& name, const std::string& json = R"({"version": "latest"})") {
    r.write(fs::path("profiles") / name / "profile.json", json);
}

// Each row pairs typed input with either the cleaned name or the exact message; rows are streamed
// on failure so the bad input shows in the output.
TEST(ValidateName, Rules) {
    // Forty one-byte letters and forty two-byte letters both pass while a 41st letter fails, so
    // the limit of 40 counts characters, not bytes.
    const std::string e40(40, 'e');
    std::string eacute40;
    for (int i = 0; i < 40; ++i) eacute40 += "é";
    struct Case {
        std::string typed;
        std::expected<std::string, std::string> want;
    };
    // Shared messages: several rows must produce the same text, so they are named once.
    const std::string bad_char = "The name has a character a folder name cannot have.";
    const std::string dot = "The name cannot start or end with a dot.";
    const std::string reserved = "The system reserves that name.";
    // Some rows also fix which rule wins: "a/." ends with a dot but gets the character message, so
    // the character check runs before the dot check. Reserved names match case-insensitively on
    // the part before the first dot ("Con.txt", "nul.tar.gz"), while "COM10", "COMA", "CONSOLE",
    // "COM" and "con x" pass, so only the exact device names are refused.
    const Case cases[] = {
        {"  Alice \t", "Alice"},
        {"\xE3\x80\x80"
         "Alice"
         "\xC2\xA0",
         "Alice"},  // Unicode white space is trimmed too
        {"   ", std::unexpected("The name is empty.")},
        {"", std::unexpected("The name is empty.")},
        {e40, e40},
        {e40 + "e", std::unexpected("The name is longer than 40 characters.")},
        {eacute40, eacute40},
        {"a/b", std::unexpected(bad_char)},
        {"a:b", std::unexpected(bad_char)},
        {"a\tb", std::unexpected(bad_char)},
        {"a\xC2\x85"
         "b",
         std::unexpected(bad_char)},  // U+0085
        {"a\x7f", std::unexpected(bad_char)},
        {"a/.", std::unexpected(bad_char)},
        {"a|b", std::unexpected(bad_char)},
        {"a\\b", std::unexpected(bad_char)},
        {"a\"b", std::unexpected(bad_char)},
        {"a<b>", std::unexpected(bad_char)},
        {"what?", std::unexpected(bad_char)},
        {"a*", std::unexpected(bad_char)},
        {"Zoë ☃", "Zoë ☃"},
        {".hidden", std::unexpected(dot)},
        {"name.", std::unexpected(dot)},
        {"a.b", "a.b"},
        {"con", std::unexpected(reserved)},
        {"Con.txt", std::unexpected(reserved)},
        {"nul.tar.gz", std::unexpected(reserved)},
        {"COM1", std::unexpected(reserved)},
        {"lpt9", std::unexpected(reserved)},
        {"aux", std::unexpected(reserved)},
        {"PRN", std::unexpected(reserved)},
        {"COM10", "COM10"},
        {"COMA", "COMA"},
        {"CONSOLE", "CONSOLE"},
        {"COM", "COM"},
        {"con x", "con x"},
    };
    // Compares the whole expected value, so a right answer with the wrong message still fails.
    for (const auto& c : cases) EXPECT_EQ(profile::validate_name(c.typed), c.want) << c.typed;
}

// Black and White come first in that order; the rest sort by lower-cased name, so "ab" comes
// before "Alpha" and "black" stays apart from the fixed "Black". "Éclair" lands last, so the
// folding leaves É alone.
TEST(ProfileList, SortsFixedProfilesFirstThenByLowerCase) {
    TempRoot r;
    for (const char* n : {"zeta", "Alpha", "White", "beta", "Black", "black", "Éclair", "ab"}) make_profile(r, n);
    // A folder without profile.json is still listed as "no-file", while a plain file in profiles
    // is not listed at all.
    fs::create_directories(r.path() / "profiles" / "no-file");
    r.write("profiles/a-file", "x");
    auto l = profile::list(files::Reader{}, r.layout());
    ASSERT_TRUE(l.has_value()) << l.error();
    EXPECT_EQ(names_of(*l), (std::vector<std::string>{"Black", "White", "ab", "Alpha", "beta", "black", "no-file",
                                                      "zeta", "Éclair"}));
}

// Listing an empty root makes both fixed profiles: Black keeps an empty game and the latest
// version, White stores its game.
TEST(ProfileList, CreatesTheFixedProfilesInAnEmptyRoot) {
    TempRoot r;
    auto l = profile::list(files::Reader{}, r.layout());
    ASSERT_TRUE(l.has_value()) << l.error();
    ASSERT_EQ(names_of(*l), (std::vector<std::string>{"Black", "White"}));
    EXPECT_EQ((*l)[0].game, "");
    EXPECT_EQ((*l)[0].version, "latest");
    EXPECT_EQ((*l)[1].game, "white");
    // Each fixed profile gets both its mods and saves folders.
    for (const char* n : {"Black", "White"})
        for (const char* sub : {"mods", "saves"}) EXPECT_TRUE(fs::is_directory(r.path() / "profiles" / n / sub));
    // Written files use two-space indents, put version before game and end with a newline; Black's
    // file would carry no game key.
    EXPECT_EQ(slurp(r.path() / "profiles/White/profile.json"),
              "{\n  \"version\": \"latest\",\n  \"game\": \"white\"\n}\n");
}

// A plain file where the profiles folder belongs makes setup fail, and the message carries the
// system text with its "(os error N)" suffix.
TEST(ProfileList, FailsWithTheSystemTextWhenTheFixedProfilesCannotBeMade) {
    TempRoot r;
    r.write("profiles", "not a folder");
    auto l = profile::list(files::Reader{}, r.layout());
    ASSERT_FALSE(l.has_value());
    EXPECT_NE(l.error().find("(os error "), std::string::npos) << l.error();
    // get reports the very same text as list, so a failed setup looks the same from either call.
    auto g = profile::get(files::Reader{}, r.layout(), "Black");
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error(), l.error());
}

// Each case lays down files, runs ensure_default on the bare root path, then checks exact bytes of
// the listed files.
TEST(EnsureDefault, FixesEditionsAndMovesTheOldDefault) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // relative path, contents
        std::vector<std::pair<std::string, std::string>> want;   // relative path, contents
    };
    // Default is renamed to Black only when no Black exists, with its saves moved along and its
    // "white" game dropped. A Black already naming black is left byte for byte, while any rewrite
    // serializes the whole file, which is why a Black without a version gains "latest".
    const Case cases[] = {
        {"Default becomes Black",
         {{"profiles/Default/profile.json", R"({"version": "0.2.1", "game": "white", "language": "fr"})"},
          {"profiles/Default/saves/slot1.sav", "s"}},
         {{"profiles/Black/profile.json", "{\n  \"version\": \"0.2.1\",\n  \"language\": \"fr\"\n}\n"},
          {"profiles/Black/saves/slot1.sav", "s"}}},
        {"Default stays when Black exists",
         {{"profiles/Default/profile.json", "{}"}, {"profiles/Black/profile.json", R"({"version": "x"})"}},
         {{"profiles/Default/profile.json", "{}"}, {"profiles/Black/profile.json", R"({"version": "x"})"}}},
        {"White that says black is set back",
         {{"profiles/White/profile.json", R"({"version": "v", "game": "black"})"}},
         {{"profiles/White/profile.json", "{\n  \"version\": \"v\",\n  \"game\": \"white\"\n}\n"}}},
        {"Black that says black is left alone",
         {{"profiles/Black/profile.json", R"({"game": "black"})"}},
         {{"profiles/Black/profile.json", R"({"game": "black"})"}}},
        {"Black that says white is set back",
         {{"profiles/Black/profile.json", R"({"game": "white", "data_root": "/d"})"}},
         {{"profiles/Black/profile.json", "{\n  \"version\": \"latest\",\n  \"data_root\": \"/d\"\n}\n"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempRoot r;
        for (const auto& [p, b] : c.files) r.write(p, b);
        // ensure_default takes the root path, not the layout used by list and get.
        ASSERT_TRUE(profile::ensure_default(files::Reader{}, r.path()).has_value());
        for (const auto& [p, b] : c.want) EXPECT_EQ(slurp(r.path() / p), b) << p;
        // Every case, whatever it repaired, must also leave the fixed profiles' folders in place.
        EXPECT_TRUE(fs::is_directory(r.path() / "profiles/Black/mods"));
        EXPECT_TRUE(fs::is_directory(r.path() / "profiles/White/saves"));
    }
}

// A profile.json that cannot be read stands as the defaults, and the first write
// over it keeps it beside it, each damaged file under a name of its own.
TEST(ProfileFileWrite, KeepsADamagedFileBeforeReplacingIt) {
    // The trailing comma makes this invalid JSON, so the file reads as the defaults and its
    // version, data_root and language are lost.
    const std::string damaged = R"({"version": "0.2.8", "data_root": "/games/mine", "language": "de",})";
    TempRoot r;
    const fs::path profiles = r.path() / "profiles";
    r.write("profiles/White/profile.json", damaged);
    r.write("profiles/alice/profile.json", damaged);
    // The damaged White reads as having no game, so listing rewrites it and keeps the old bytes as
    // profile.json.bad first.
    ASSERT_TRUE(profile::list(files::Reader{}, r.layout()));  // White is set back to its edition
    EXPECT_EQ(slurp(profiles / "White/profile.json.bad"), damaged);
    EXPECT_EQ(profile::get(files::Reader{}, r.layout(), "White")->game, "white");

    // The first write over alice's damaged file keeps it as .bad and writes defaults plus only the
    // new language.
    ASSERT_TRUE(profile::set_language(files::Reader{}, r.layout(), "alice", "fr"));
    EXPECT_EQ(slurp(profiles / "alice/profile.json.bad"), damaged);
    EXPECT_EQ(slurp(profiles / "alice/profile.json"), "{\n  \"version\": \"latest\",\n  \"language\": \"fr\"\n}\n");
    // A second damaged file goes to .bad.1, so the earlier keepsake is never overwritten.
    r.write("profiles/alice/profile.json", "{");
    ASSERT_TRUE(profile::set_version(files::Reader{}, r.layout(), "alice", "0.2.9"));
    EXPECT_EQ(slurp(profiles / "alice/profile.json.bad"), damaged);
    EXPECT_EQ(slurp(profiles / "alice/profile.json.bad.1"), "{");

    // One that cannot be opened is moved aside whole; a good one is not kept.
    const files::Reader refusing = testcore::failing_on(profiles / "alice/profile.json");
    ASSERT_TRUE(profile::set_game(refusing, r.layout(), "alice", "white"));
    // The unopenable file is moved aside whole, so .bad.2 holds the good JSON written by
    // set_version.
    EXPECT_EQ(slurp(profiles / "alice/profile.json.bad.2"), "{\n  \"version\": \"0.2.9\"\n}\n");
    ASSERT_TRUE(profile::set_data_root(files::Reader{}, r.layout(), "alice", "/d"));
    // With a working reader the good file is replaced, not kept, so no .bad.3 appears.
    EXPECT_FALSE(fs::exists(profiles / "alice/profile.json.bad.3"));
}

// A profile deleted or renamed while work on it runs is not made again by a late
// write of its settings: it would come back as a ghost holding only profile.json.
TEST(ProfileFileWrite, AnUpdateNeverMakesTheFolderAgain) {
    TempRoot r;
    const fs::path gone = r.path() / "profiles/gone";
    // update is pointed at a folder that was never made; it must fail with the system text instead
    // of creating the folder.
    auto written = profile::update(files::Reader{}, gone, [](ProfileFile& f) {
        f.language = "fr";
        return true;
    });
    EXPECT_EQ(written, std::unexpected(std::string("No such file or directory (os error 2)")));
    // Not even the parent profiles folder is made.
    EXPECT_FALSE(fs::exists(r.path() / "profiles"));
}

// Fields are listed in the order version, data_root, language, game.
TEST(ProfileFileRead, Documents) {
    struct Case {
        std::string doc;
        ProfileFile want;
    };
    const ProfileFile def;
    // A missing version reads as "latest", other missing keys as empty, unknown keys are ignored
    // and values are kept untrimmed. A null or non-string value, a duplicate key, trailing text,
    // bytes that fail to decode, a truncated or an empty document each make the whole file the
    // defaults, never a partial read.
    const Case cases[] = {
        {R"({"version": "0.2.9", "data_root": "/d", "language": "fr", "game": "white"})",
         {"0.2.9", "/d", "fr", "white"}},
        {R"({"language": "de", "extra": 1})", {"latest", "", "de", ""}},
        {R"({"version": ""})", {"", "", "", ""}},
        {R"({"version": "  v  "})", {"  v  ", "", "", ""}},
        {R"({"data_root": null, "language": "fr"})", def},
        {R"({"version": 1})", def},
        {R"({"game": "white", "game": "white"})", def},
        {R"({"version": "a"} x)", def},
        {"{\"version\": \"\xff\"}", def},
        {"{", def},
        {"", def},
    };
    for (const auto& c : cases) {
        TempRoot r;
        r.write("p/profile.json", c.doc);
        ProfileFile f = profile::read_file(files::Reader{}, r.path() / "p");
        EXPECT_EQ(std::tie(f.version, f.data_root, f.language, f.game),
                  std::tie(c.want.version, c.want.data_root, c.want.language, c.want.game))
            << c.doc;
    }
    TempRoot r;
    // A folder with no file at all also reads as the defaults.
    EXPECT_EQ(profile::read_file(files::Reader{}, r.path() / "missing").version, "latest");
}

TEST(ProfileFileWrite, ExactBytesWithoutEmptyKeys) {
    // version is always written, even when empty; the other keys are left out when empty, and
    // quotes inside values are escaped.
    EXPECT_EQ(profile::serialize_file({}), "{\n  \"version\": \"latest\"\n}\n");
    EXPECT_EQ(profile::serialize_file({"", "", "", ""}), "{\n  \"version\": \"\"\n}\n");
    EXPECT_EQ(profile::serialize_file({"1.0", "/d/\"q\"", "ja-kana", "white"}),
              "{\n  \"version\": \"1.0\",\n  \"data_root\": \"/d/\\\"q\\\"\",\n  \"language\": \"ja-kana\",\n"
              "  \"game\": \"white\"\n}\n");

    TempRoot r;
    const auto dir = r.path() / "a" / "b";
    // write_file makes the missing parent folders a and b itself.
    ASSERT_TRUE(profile::write_file(dir, {"x", "", "fr", ""}).has_value());
    EXPECT_EQ(slurp(dir / "profile.json"), "{\n  \"version\": \"x\",\n  \"language\": \"fr\"\n}\n");
    // Replaced in one step: nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A data move on the blocking pool and the overview on the UI thread may write the
// same profile at once: every write must succeed and leave a whole file.
TEST(ProfileFileWrite, ConcurrentWritersNeverFailOrMixTheirBytes) {
    // A 4000-character data_root makes each write long enough for the two threads to overlap.
    TempRoot r;
    const auto dir = r.path() / "p";
    const ProfileFile a{"a", std::string(4000, 'a'), "", ""}, b{"b", "", "fr", "white"};
    // Atomic, since both threads count their failures into it.
    std::atomic<int> failures{0};
    auto writer = [&](const ProfileFile& f) {
        for (int i = 0; i < 100; ++i)
            if (!profile::write_file(dir, f)) ++failures;
    };
    // std::cref hands each thread a reference to the profile rather than its own copy.
    std::thread t1(writer, std::cref(a)), t2(writer, std::cref(b));
    t1.join();
    t2.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string text = slurp(dir / "profile.json");
    // The final file must equal one writer's full output; a mix of the two would match neither.
    EXPECT_TRUE(text == profile::serialize_file(a) || text == profile::serialize_file(b)) << text.substr(0, 80);
}

// Two launchers without a session bus may write one profile at once: another
// writer's temporary file is never written into or renamed away.
TEST(ProfileFileWrite, LeavesAnotherWritersTemporaryFileAlone) {
    TempRoot r;
    const auto dir = r.path() / "p";
    // A leftover profile.json.tmp from another writer; write_file must use a different temporary
    // name.
    const auto theirs = r.write("p/profile.json.tmp", "another launcher's half-written file");
    ASSERT_TRUE(profile::write_file(dir, {"x", "", "", ""}).has_value());
    EXPECT_EQ(slurp(dir / "profile.json"), profile::serialize_file({"x", "", "", ""}));
    EXPECT_EQ(slurp(theirs), "another launcher's half-written file");
    // Two entries remain: the new profile.json and the other writer's untouched file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST(ProfileGet, ExactNames) {
    TempRoot r;
    make_profile(r, "alice", R"({"version": "0.2.9", "language": "fr"})");
    // to_json reports the folder name and uses the key dataRoot for data_root.
    auto p = profile::get(files::Reader{}, r.layout(), "alice");
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(to_json(*p).dump(), R"({"name":"alice","version":"0.2.9","dataRoot":"","language":"fr","game":""})");
    // Lookup is case-sensitive: "Alice" does not find "alice".
    EXPECT_EQ(profile::get(files::Reader{}, r.layout(), "Alice"),
              std::unexpected(std::string("There is no profile named Alice.")));
    // profile_dir gives the layout's folder for a profile that exists and the same missing-profile
    // message otherwise.
    EXPECT_EQ(profile_dir(files::Reader{}, r.layout(), "alice"), r.layout().profile("alice"));
    EXPECT_EQ(profile_dir(files::Reader{}, r.layout(), "bob"),
              std::unexpected(std::string("There is no profile named bob.")));
}

// get reads the one folder it names, and names only what the listing would.
TEST(ProfileGet, OnlyListedFolders) {
    TempRoot r;
    make_profile(r, "alice", R"({"version": "0.2.9", "language": "fr"})");
    r.write("profiles/a-file", "x");
    r.write("profiles/.hidden/profile.json", R"({"version": "1"})");
    r.write("elsewhere/profile.json", R"({"version": "1"})");
    // Every listed profile must read back through get exactly as the listing shows it.
    const auto listed = profile::list(files::Reader{}, r.layout()).value();
    for (const auto& p : listed)
        EXPECT_EQ(to_json(profile::get(files::Reader{}, r.layout(), p.name).value()), to_json(p)) << p.name;
    // Names that are not listed, such as a plain file, a hidden folder, dot paths, a path out of
    // profiles, an empty name or a trailing slash, all get the plain missing-profile message.
    for (const char* name : {"Alice", "bob", "a-file", "", ".", "..", ".hidden", "../elsewhere", "alice/"})
        EXPECT_EQ(profile::get(files::Reader{}, r.layout(), name),
                  std::unexpected(std::string("There is no profile named ") + name + "."))
            << name;
}

// A profile folder replaced by a link (a profile kept on another disk) is one profile
// everywhere: listed, read and written through the link. A link that leads nowhere
// (the disk not mounted) is not listed, and looking it up says where it points from.
TEST(ProfileLinks, AreFollowedByTheListingAndTheFixedProfiles) {
    // alice and Black are links to real folders, gone is a link to a folder that does not exist.
    TempRoot r;
    const fs::path profiles = r.path() / "profiles";
    fs::create_directories(r.path() / "disk/alice");
    fs::create_directories(r.path() / "disk/black");
    fs::create_directories(profiles);
    fs::create_directory_symlink(r.path() / "disk/alice", profiles / "alice");
    fs::create_directory_symlink(r.path() / "disk/black", profiles / "Black");
    fs::create_directory_symlink(r.path() / "unmounted", profiles / "gone");
    // Writing through the link works and get reads the value back through it.
    ASSERT_TRUE(profile::set_language(files::Reader{}, r.layout(), "alice", "fr"));
    EXPECT_EQ(profile::get(files::Reader{}, r.layout(), "alice")->language, "fr");
    // The dangling gone is left out of the listing.
    EXPECT_EQ(names_of(profile::list(files::Reader{}, r.layout()).value()),
              (std::vector<std::string>{"Black", "White", "alice"}));
    // Black stays a link; its profile.json, mods and saves are made in the folder it leads to.
    EXPECT_TRUE(fs::is_symlink(profiles / "Black"));
    for (const char* made : {"profile.json", "mods", "saves"}) EXPECT_TRUE(fs::exists(r.path() / "disk/black" / made));
    // exists_ci also sees the linked profile.
    EXPECT_TRUE(profile::exists_ci(r.layout(), "ALICE"));
    // Looking up the dangling link names the link's own path and the system error.
    EXPECT_EQ(profile::get(files::Reader{}, r.layout(), "gone"),
              std::unexpected("The profile folder " + (profiles / "gone").string() +
                              " cannot be reached: No such file or directory (os error 2)"));
}

// What stands where a fixed profile or its folders belong and leads nowhere (a disk
// that is not mounted) is left as it is, and never stops a listing.
TEST(EnsureDefault, LeavesWhatLeadsNowhereAlone) {
    // White's saves and the whole Black slot are dangling links.
    TempRoot r;
    const fs::path profiles = r.path() / "profiles";
    fs::create_directories(profiles / "White");
    fs::create_directory_symlink(r.path() / "unmounted/saves", profiles / "White/saves");
    fs::create_directory_symlink(r.path() / "unmounted/black", profiles / "Black");
    auto l = profile::list(files::Reader{}, r.layout());
    ASSERT_TRUE(l) << l.error();
    // The dangling Black is not listed and not replaced by a new folder, yet the listing succeeds
    // with White alone.
    EXPECT_EQ(names_of(*l), (std::vector<std::string>{"White"}));
    EXPECT_TRUE(fs::is_symlink(profiles / "White/saves"));
    // White's missing mods folder is still made beside the dangling saves.
    EXPECT_TRUE(fs::is_directory(profiles / "White/mods"));
    // Nothing is created at the links' targets.
    EXPECT_FALSE(fs::exists(r.path() / "unmounted"));
}

TEST(ProfileExistsCi, FoldsAsciiOnly) {
    TempRoot r;
    make_profile(r, "alice");
    // Two profiles differing only in a non-ASCII letter.
    make_profile(r, "àlice");
    struct Case {
        const char* name;
        bool want;
    };
    // "ÀLICE" does not match "àlice", so only ASCII letters are folded. "Black" is false because
    // exists_ci does not make the fixed profiles.
    const Case cases[] = {{"ALICE", true}, {"alice", true}, {"ÀLICE", false},
                          {"àlice", true}, {"alic", false}, {"Black", false}};
    for (const auto& c : cases) EXPECT_EQ(profile::exists_ci(r.layout(), c.name), c.want) << c.name;
}

TEST(ProfileSetters, ChecksAndEffects) {
    struct Case {
        const char* op;
        const char* name;
        const char* value;
        std::expected<void, std::string> want;
        const char* file;  // profile.json afterwards, for successes
    };
    const std::string missing = "There is no profile named nobody.";
    // Game values are lowercase "white" or "black", and "black" is stored as no game key. The
    // fixed profiles refuse the other game, while a folder named lowercase "black" is an ordinary
    // profile. "en" is stored as no language key, "ja" alone is not known. data_root is trimmed,
    // blank clears it, a relative path or a file is refused and a folder that does not exist yet
    // is accepted.
    const Case cases[] = {
        {"game",
         "alice",
         "white",
         {},
         "{\n  \"version\": \"latest\",\n  \"data_root\": \"/old\",\n  \"language\": \"de\",\n  \"game\": "
         "\"white\"\n}\n"},
        {"game",
         "alice",
         "black",
         {},
         "{\n  \"version\": \"latest\",\n  \"data_root\": \"/old\",\n  \"language\": \"de\"\n}\n"},
        {"game", "alice", "White", std::unexpected("That game is not known."), nullptr},
        {"game", "Black", "white", std::unexpected("The Black profile plays Kelvari Black."), nullptr},
        {"game", "White", "black", std::unexpected("The White profile plays Kelvari White."), nullptr},
        {"game", "Black", "black", {}, "{\n  \"version\": \"latest\"\n}\n"},
        {"game",
         "black",
         "white",
         {},
         "{\n  \"version\": \"latest\",\n  \"data_root\": \"/old\",\n  \"language\": \"de\",\n  \"game\": "
         "\"white\"\n}\n"},
        {"game", "nobody", "white", std::unexpected(missing), nullptr},
        {"language",
         "alice",
         "ja-kanji",
         {},
         "{\n  \"version\": \"latest\",\n  \"data_root\": \"/old\",\n  \"language\": \"ja-kanji\"\n}\n"},
        {"language", "alice", "en", {}, "{\n  \"version\": \"latest\",\n  \"data_root\": \"/old\"\n}\n"},
        {"language", "alice", "EN", std::unexpected("That language is not known."), nullptr},
        {"language", "alice", "ja", std::unexpected("That language is not known."), nullptr},
        {"language", "nobody", "fr", std::unexpected(missing), nullptr},
        {"data_root",
         "alice",
         "  /not/yet/there ",
         {},
         "{\n  \"version\": \"latest\",\n  \"data_root\": \"/not/yet/there\",\n  \"language\": \"de\"\n}\n"},
        {"data_root", "alice", "  ", {}, "{\n  \"version\": \"latest\",\n  \"language\": \"de\"\n}\n"},
        {"data_root", "alice", "data", std::unexpected("The folder must be a full path."), nullptr},
        {"data_root", "alice", "FILE", std::unexpected("That path is a file, not a folder."), nullptr},
        {"data_root", "nobody", "/x", std::unexpected(missing), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.name + " " + c.value);
        TempRoot r;
        const std::string before = R"({"version": "latest", "language": "de", "data_root": "/old"})";
        // Both profiles start from the same file, so the changed field is the only difference
        // checked.
        for (const char* n : {"alice", "black"}) make_profile(r, n, before);
        auto file = r.write("a-file", "x");
        // "FILE" stands for the path of a real file made in this case's root.
        std::string value = c.value == std::string("FILE") ? file.string() : c.value;
        auto l = r.layout();
        std::expected<void, std::string> got;
        if (c.op == std::string("game")) got = profile::set_game(files::Reader{}, l, c.name, value);
        if (c.op == std::string("language")) got = profile::set_language(files::Reader{}, l, c.name, value);
        if (c.op == std::string("data_root")) got = profile::set_data_root(files::Reader{}, l, c.name, value);
        EXPECT_EQ(got, c.want);
        if (c.file) {
            // Only the field being set changes.
            EXPECT_EQ(slurp(l.profile(c.name) / "profile.json"), c.file);
        } else if (std::string(c.name) == "alice") {
            // A refused change leaves alice's file byte for byte, not even rewritten in the
            // module's format.
            EXPECT_EQ(slurp(l.profile("alice") / "profile.json"), before);
        }
    }
}

// The launcher clears its downloads, and removes versions and profiles with their
// folders: a data folder among them would go with them. Where a path leads counts,
// through links and "..", for the data root and for the game's home alike.
TEST(SetDataRoot, RefusesTheLaunchersOwnFolders) {
    // outside lies beyond the launcher root, to hold the game's home and the links.
    TempRoot r, outside;
    // The game's home comes from the environment.
    struct Xdg {
        // Restores the earlier XDG_DATA_HOME or unsets it, so other tests see the environment
        // unchanged.
        std::optional<std::string> saved;
        explicit Xdg(const fs::path& to) {
            if (const char* v = ::getenv("XDG_DATA_HOME")) saved = v;
            ::setenv("XDG_DATA_HOME", to.c_str(), 1);
        }
        ~Xdg() { saved ? (void)::setenv("XDG_DATA_HOME", saved->c_str(), 1) : (void)::unsetenv("XDG_DATA_HOME"); }
    } xdg(outside.path());
    // The game's home is a folder under XDG_DATA_HOME, so anything inside it is refused like the
    // root.
    const fs::path root = r.path(), home = outside.path() / "orvex";
    make_profile(r, "alice");
    make_profile(r, "Q");
    // A fresh root: no versions folder yet.
    fs::create_directories(root / "launcher" / "downloads");
    fs::create_directories(outside.path() / "games");
    // Links into and out of the root: where a path leads decides, not how it is spelled.
    fs::create_directory_symlink(root / "launcher", outside.path() / "into-root");
    fs::create_directory_symlink(outside.path() / "games", root / "out-of-root");
    // Links made ahead of what they name, which the launcher's own work makes later.
    fs::create_directory_symlink(root / "versions", outside.path() / "to-versions");
    fs::create_directory_symlink(root / "launcher" / "downloads" / "x", outside.path() / "to-download");
    // Two links pointing at each other, so resolving them fails with the system error.
    fs::create_directory_symlink(outside.path() / "loop-b", outside.path() / "loop-a");
    fs::create_directory_symlink(outside.path() / "loop-a", outside.path() / "loop-b");
    // Refused rows name the folder in the message; accepted rows have neither field.
    struct Case {
        fs::path path;
        std::optional<fs::path> inside;  // the folder it is refused for, or accepted
        const char* error = nullptr;     // refused for another reason: the system's error
    } cases[] = {
        {root, root},
        {root / "launcher" / "downloads" / "gamedata", root},
        {root / "versions" / "0.9.0" / "data", root},
        {root / "profiles" / "Q" / "gamedata", root},
        {root / "versions/", root},
        {outside.path() / "into-root" / "data", root},
        {root.parent_path() / "none" / ".." / root.filename() / "versions" / "1.0", root},
        {outside.path() / "into-root" / ".." / "elsewhere", root},  // the link's parent
        {outside.path() / "to-versions" / "0.9.0" / "data", root},
        {outside.path() / "to-download", root},
        {outside.path() / "loop-a" / "data", std::nullopt, "Too many levels of symbolic links (os error 40)"},
        {home / "launcher", home},
        {fs::path(root.native() + "-games"), std::nullopt},
        {outside.path() / "games" / "data", std::nullopt},
        {root / "out-of-root" / "data", std::nullopt},
        {root / "versions" / ".." / ".." / "beside", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        // The leading spaces test trimming; the messages quote the trimmed path.
        auto got = profile::set_data_root(files::Reader{}, r.layout(), "alice", "  " + c.path.string());
        const std::string stored = profile::read_file(files::Reader{}, r.layout().profile("alice")).data_root;
        if (c.inside || c.error) {
            EXPECT_EQ(got ? "accepted" : got.error(),
                      c.error ? c.path.string() + ": " + c.error
                              : c.path.string() + " is part of the launcher's own data. Choose a folder outside " +
                                    c.inside->string() + ".");
            // A refused path stores nothing.
            EXPECT_EQ(stored, "");
        } else {
            EXPECT_EQ(got ? "accepted" : got.error(), "accepted");
            EXPECT_EQ(stored, c.path.string());
        }
        // Clears the field so each case starts from an empty data_root.
        ASSERT_TRUE(profile::set_data_root(files::Reader{}, r.layout(), "alice", ""));
    }
    // Resolving "none/.." must not create the folder it passes through.
    EXPECT_FALSE(fs::exists(root.parent_path() / "none"));
}

TEST(CopyDir, CopiesFilesAndFoldersButNotLinks) {
    TempRoot r;
    r.write("src/a.txt", "A");
    // The script's mode is set so the copy can be checked for kept permissions.
    auto exe = r.write("src/sub/deep/run.sh", "#!/bin/sh\n");
    ::chmod(exe.c_str(), 0750);
    fs::create_directories(r.path() / "src/empty");
    fs::create_symlink(r.path() / "src/a.txt", r.path() / "src/link.txt");
    fs::create_directory_symlink(r.path() / "src/sub", r.path() / "src/linkdir");
    // An existing file at the target must be overwritten by the source's.
    r.write("dst/a.txt", "old");

    ASSERT_TRUE(profile::copy_dir(files::Reader{}, r.path() / "src", r.path() / "dst").has_value());
    EXPECT_EQ(slurp(r.path() / "dst/a.txt"), "A");
    EXPECT_EQ(slurp(r.path() / "dst/sub/deep/run.sh"), "#!/bin/sh\n");
    // Permissions are copied, not just contents.
    EXPECT_EQ(fs::status(r.path() / "dst/sub/deep/run.sh").permissions(), fs::perms(0750));
    EXPECT_TRUE(fs::is_directory(r.path() / "dst/empty"));
    // symlink_status is used so that a copied link, even one whose target is missing, would still
    // be seen.
    EXPECT_FALSE(fs::exists(fs::symlink_status(r.path() / "dst/link.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(r.path() / "dst/linkdir")));
}

TEST(CopyDir, RefusesACopyIntoItself) {
    TempRoot r;
    r.write("mods/a/x.txt", "x");
    // The target itself, a folder inside it, and an unnormalized path inside it are all refused.
    for (const char* to : {"mods/a/copy", "mods/a", "mods//a/./copy/deeper"}) {
        auto got = profile::copy_dir(files::Reader{}, r.path() / "mods/a", r.path() / to);
        EXPECT_EQ(got, std::unexpected(std::string("A folder cannot be copied into itself."))) << to;
    }
    // A refused copy creates nothing at the target.
    EXPECT_FALSE(fs::exists(r.path() / "mods/a/copy"));
    // A sibling whose name merely starts with the source's is not inside it.
    EXPECT_TRUE(profile::copy_dir(files::Reader{}, r.path() / "mods/a", r.path() / "mods/ab").has_value());
}

TEST(CopyDir, AMissingSourceIsAnError) {
    TempRoot r;
    // A missing source returns the system's text, not a message of its own.
    auto got = profile::copy_dir(files::Reader{}, r.path() / "none", r.path() / "dst");
    EXPECT_EQ(got, std::unexpected(std::string("No such file or directory (os error 2)")));
}

}  // namespace

}  // namespace orvex::core
