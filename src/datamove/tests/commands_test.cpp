
/*
 * Drives the move_profile_data command through the test harness, registered under the same name
 * and argument names the command table uses. The single test makes XDG_DATA_HOME/orvex a link back
 * to the harness root, so the move finds the harness's data root as its home folder. It then
 * checks in turn that a running game and a held tidy or import claim refuse the move without
 * creating the target, and that a missing "to" argument is named in the error. It also checks that
 * a profile without its own folder gets a copy with the kept-copy answer, and that a relative
 * target is refused, before restoring the variable.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <utility>

#include "core/app.hpp"
#include "core/profile.hpp"
#include "core_testsupport.hpp"
#include "datamove/commands.hpp"

namespace orvex::datamove {

namespace fs = std::filesystem;

namespace {

// The commands these tests call, answered as in the launcher's table.
std::vector<testcore::Row> rows() {
    using core::commands::answer;
    // Each row gives the name the harness calls and the command bound to the argument names "name"
    // and "to", the keys every call below passes.
    return {
        {"move_profile_data", answer(cmd::move_profile_data, "name", "to")},
    };
}

TEST(MoveCommand, RunningGuardArgumentsAndAnswer) {
    testcore::Harness h{rows()};
    // The harness root is its own folder; make it the home folder too.
    const char* old = ::getenv("XDG_DATA_HOME");
    const std::string saved = old ? old : "";
    fs::create_directories(h.root.path() / "xdg");
    // Because xdg/orvex resolves to the root, the expected old-copy path in the answer is spelled
    // through xdg/orvex rather than the root's own path.
    fs::create_symlink(h.root.path(), h.root.path() / "xdg" / "orvex");
    ::setenv("XDG_DATA_HOME", (h.root.path() / "xdg").c_str(), 1);
    // The default profiles are what the calls below name: Black and White exist without being made
    // here.
    ASSERT_TRUE(core::profile::ensure_default(files::Reader{}, h.root.path()));
    // The marker in the shared extract folder is what lets a move start; without it the move
    // answers that there is no game data to move.
    h.root.write("extract/orvex_manifest.json", "{}");
    // The new folder lies outside the launcher's own data.
    testcore::TempRoot elsewhere;
    const fs::path to = elsewhere.path() / "new";

    // The running check comes before the target is made, so the folder must still be absent; the
    // entry is erased so later calls are not refused for the same reason.
    h.app.running->insert("Black", 42);
    auto r = h.call("move_profile_data", {{"name", "Black"}, {"to", to.string()}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Black is running. Close the game first.");
    EXPECT_FALSE(fs::exists(to));
    h.app.running->erase("Black");

    // Nor while a run of the game program puts the profile's saves in order.
    const std::pair<const claims::Kind*, std::string> runs[] = {
        {&core::saves_claims::tidy, core::tidying_text("Black")},
        {&core::saves_claims::import, core::importing_text()},
    };
    for (const auto& [kind, text] : runs) {
        // While the claim is held, the move answers with exactly the text that claim kind uses,
        // and the target is never created.
        auto held = h.app.services.claims.take(*kind, "Black");
        ASSERT_TRUE(held);
        EXPECT_EQ(h.call("move_profile_data", {{"name", "Black"}, {"to", to.string()}}), std::unexpected(text));
        EXPECT_FALSE(fs::exists(to));
    }

    // With "to" left out the call fails before any move; the error only has to mention the missing
    // argument's name.
    r = h.call("move_profile_data", {{"name", "White"}});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("to"), std::string::npos);

    // White has no folder of its own, so its source is the shared extract folder, which is copied
    // and left in place for other profiles.
    r = h.call("move_profile_data", {{"name", "White"}, {"to", to.string()}});
    ASSERT_TRUE(r) << r.error();
    const std::string want = "The data is now at " + to.string() + ". The old copy at " +
                             (h.root.path() / "xdg" / "orvex" / "extract").string() + " stays: other profiles use it.";
    // The command answers with the message encoded as a JSON string, hence the comparison with the
    // dumped JSON value.
    EXPECT_EQ(*r, nlohmann::json(want).dump());

    // A relative target is refused even after a successful move; the path check does not depend on
    // where the profile's data now lies.
    r = h.call("move_profile_data", {{"name", "White"}, {"to", "relative"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "The folder must be a full path.");

    // The variable is restored, or removed if it was unset, so later tests in the same process see
    // the environment they started with.
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

}  // namespace

}  // namespace orvex::datamove
