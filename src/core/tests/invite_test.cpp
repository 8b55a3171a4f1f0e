/*
 * Tests invite-link parsing and handle_urls. handle_urls scans program arguments for the first
 * valid join link, sends it to the page as an "invite" event with one raise, and stores it as the
 * pending code. take_pending_join returns that code once and then null. A later link replaces the
 * stored code; arguments holding no valid link change nothing; with no App, the event and raise
 * still happen.
 */
#include <gtest/gtest.h>

#include "core/invite.hpp"
#include "core/core_commands.hpp"
#include "core_testsupport.hpp"

namespace orvex::core {

namespace {

using testcore::Harness;
using testcore::RecordingHost;

// The commands these tests call, answered as in the launcher's table.
std::vector<testcore::Row> rows() {
    // The only command these tests need is take_pending_join.
    return {
        {"take_pending_join", commands::answer(cmd::take_pending_join)},
    };
}

TEST(ParseInvite, Syntax) {
    // A 64-character code is accepted; 65 characters is refused.
    const std::string c64(64, 'a');
    struct Case {
        std::string text;
        std::optional<std::string> code;
    };
    // The scheme and "join" match in any case, surrounding whitespace is trimmed (the bytes around
    // the third link are trimmed too), and trailing slashes are dropped. Empty or doubled
    // segments, extra path parts, queries, fragments, percent escapes, spaces and non-ASCII in the
    // code are all refused.
    const Case cases[] = {
        {"orvex://join/ABC", "ABC"},
        {"  ORVEX://Join/AbC_1-2/ \n", "AbC_1-2"},
        {"\xE3\x80\x80orvex://join/x\xC2\xA0", "x"},
        {"orvex://join/abc///", "abc"},
        {"orvex://join/", std::nullopt},
        {"orvex://join///", std::nullopt},
        {"orvex://join//abc", std::nullopt},
        {"orvex://join/a/b", std::nullopt},
        {"orvex://join/abc?x=1", std::nullopt},
        {"orvex://join/abc#f", std::nullopt},
        {"orvex://join/a%20b", std::nullopt},
        {"orvex://join/a b", std::nullopt},
        {"orvex://join/é", std::nullopt},
        {"orvex://join/" + c64, c64},
        {"orvex://join/" + c64 + "a", std::nullopt},
        {"orvex:/join/abc", std::nullopt},
        {"xorvex://join/abc", std::nullopt},
        {"orvex://joins/abc", std::nullopt},
        {"orvex://join", std::nullopt},
        {"/usr/bin/orvex-launcher", std::nullopt},
        {"", std::nullopt},
    };
    // parse_invite yields the bare code, or nullopt for anything refused.
    for (const auto& c : cases) EXPECT_EQ(core::parse_invite(c.text), c.code) << c.text;
}

TEST(HandleUrls, TakesTheFirstLinkOnly) {
    Harness h{rows()};
    // The program path and flags are skipped, and DEF is ignored because only the first link
    // counts.
    handle_urls(&h.app, h.host, {"/usr/bin/orvex", "--flag", "orvex://join/ABC", "orvex://join/DEF"});
    // The event payload is the code as JSON text, quotes included.
    EXPECT_EQ(h.host.events(), (std::vector<RecordingHost::Event>{{"invite", "\"ABC\""}}));
    EXPECT_EQ(h.host.raises(), 1);
    EXPECT_EQ(h.call("take_pending_join"), "\"ABC\"");
    // Taking the code clears it, so the second take answers null.
    EXPECT_EQ(h.call("take_pending_join"), "null");
}

TEST(HandleUrls, ALaterLinkReplacesThePendingCode) {
    Harness h{rows()};
    handle_urls(&h.app, h.host, {"prog", "orvex://join/first"});
    handle_urls(&h.app, h.host, {"prog", "orvex://join/second"});
    // Each link sends its own event, but the stored code is the later one.
    EXPECT_EQ(h.host.events().size(), 2u);
    EXPECT_EQ(h.call("take_pending_join"), "\"second\"");
    EXPECT_EQ(h.call("take_pending_join"), "null");
}

TEST(HandleUrls, NoLinkChangesNothing) {
    Harness h{rows()};
    handle_urls(&h.app, h.host, {"prog", "orvex://join/keep"});
    // None of these parse (empty code, invalid UTF-8, a query), so there is no event, no raise,
    // and "keep" stays pending.
    handle_urls(&h.app, h.host, {"prog", "orvex://join/", "\xff\xfe", "orvex://join/a?b"});
    EXPECT_EQ(h.host.events().size(), 1u);
    EXPECT_EQ(h.host.raises(), 1);
    EXPECT_EQ(h.call("take_pending_join"), "\"keep\"");
}

TEST(HandleUrls, BeforeTheAppExistsStillTellsThePage) {
    RecordingHost host;
    // With a null App there is nowhere to store the code, but the page is still told and raised.
    handle_urls(nullptr, host, {"prog", "orvex://join/early"});
    EXPECT_EQ(host.events(), (std::vector<RecordingHost::Event>{{"invite", "\"early\""}}));
    EXPECT_EQ(host.raises(), 1);
}

}  // namespace

}  // namespace orvex::core
