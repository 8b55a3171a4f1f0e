/*
 * Tests the shell's protocol functions, which parse page messages and command arguments, recognise
 * the launcher's own page URIs and build the script, dialog-answer, deep-link, drop and updater
 * texts. Most checks compare exact output strings, so a change of spacing, key order or quoting in
 * those functions fails here. Refused input is checked as well as accepted input, with the exact
 * error text where the page may see it.
 */
#include <gtest/gtest.h>

#include "protocol.hpp"

namespace orvex::shell {

namespace {

namespace p = shell::protocol;
using nlohmann::json;

// The arguments of one of the shell's own messages.
core::commands::Args args(const char* text) { return core::commands::Args(json::parse(text)); }

struct MessageCase {
    const char* text;
    const char* cmd;   // null when refused
    const char* args;  // compact JSON of the decoded arguments
};

// Lets gtest name a failing parameter by its input text rather than by a dump of the struct's
// bytes.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.text; }

class ParseMessage : public testing::TestWithParam<MessageCase> {};

// Every refused message must have an error starting with "invalid message". The inner check keeps
// a wrongly accepted message from reading error() on a value.
TEST_P(ParseMessage, DecodesOrRefuses) {
    const auto& c = GetParam();
    auto m = p::parse_message(c.text);
    if (!c.cmd) {
        EXPECT_FALSE(m) << c.text;
        if (!m) {
            EXPECT_TRUE(m.error().starts_with("invalid message")) << m.error();
        }
        return;
    }
    ASSERT_TRUE(m) << c.text << ": " << m.error();
    EXPECT_EQ(m->cmd, c.cmd);
    // Compact dump of the decoded arguments. nlohmann's default object type sorts keys, so
    // {"profile":"Black","n":1} is expected as {"n":1,"profile":"Black"}.
    EXPECT_EQ(m->args.dump(), c.args);
}

// A missing or null args is read as {}. Refused are: args that is an array or a string, an empty
// or non-string cmd, no cmd at all, a top level that is not an object, text that is not JSON,
// empty text, and text trailing the object.
INSTANTIATE_TEST_SUITE_P(
    Messages, ParseMessage,
    testing::Values(MessageCase{R"({"cmd":"overview","args":{}})", "overview", "{}"},
                    MessageCase{R"({"cmd":"play","args":{"profile":"Black","n":1}})", "play",
                                R"({"n":1,"profile":"Black"})"},
                    MessageCase{R"({"cmd":"overview"})", "overview", "{}"},
                    MessageCase{R"({"cmd":"overview","args":null})", "overview", "{}"},
                    MessageCase{R"({"cmd":"x","args":[1]})", nullptr, nullptr},
                    MessageCase{R"({"cmd":"x","args":"a"})", nullptr, nullptr},
                    MessageCase{R"({"cmd":"","args":{}})", nullptr, nullptr},
                    MessageCase{R"({"cmd":5})", nullptr, nullptr}, MessageCase{R"({"args":{}})", nullptr, nullptr},
                    MessageCase{R"(["overview"])", nullptr, nullptr}, MessageCase{"[object Object]", nullptr, nullptr},
                    MessageCase{"", nullptr, nullptr}, MessageCase{R"({"cmd":"a"} x)", nullptr, nullptr}));

// The message object is the first level, its arguments the second.
std::string nested_message(int levels) {
    // levels must be at least 2. For 127 the value of x is 125 nested arrays, so the innermost one
    // sits at depth 127, counting the message and args objects.
    return R"({"cmd":"get_settings","args":{"x":)" + std::string(levels - 2, '[') + std::string(levels - 2, ']') + "}}";
}

TEST(ParseMessage, ANulDoesNotEndTheText) {
    // The explicit length keeps the bytes after the NUL in the string, so the text must be refused
    // as a whole rather than read up to the NUL.
    const std::string text("{\"cmd\":\"overview\"}\0junk", 24);
    auto m = p::parse_message(text);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), "invalid message: not a JSON object");
}

TEST(ParseMessage, NestingStopsAtTheReadersLimit) {
    // The limit is inclusive: 127 levels parse, 128 fail, and a far deeper input gets the same
    // error text.
    auto at_limit = p::parse_message(nested_message(127));
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit->cmd, "get_settings");
    for (int levels : {128, 100000}) {
        auto m = p::parse_message(nested_message(levels));
        ASSERT_FALSE(m) << levels;
        EXPECT_EQ(m.error(), "invalid message: nested deeper than 127 levels");
    }
}

// Only scheme app with host localhost is the launcher's own page. Both are compared without regard
// to case, and neither a port nor user info is allowed. The host is percent-decoded before the
// comparison, so an escaped letter of it still matches. An escape that decodes to a byte not
// allowed in a host, or a stray '%', refuses the URI.
TEST(OwnPage, OnlyTheAppSchemeOnLocalhost) {
    const std::pair<const char*, bool> cases[] = {
        {"app://localhost/index.html", true},
        {"app://localhost/", true},
        {"app://localhost/settings?x=1#y", true},
        {"APP://LOCALHOST/index.html", true},  // scheme and host are case-insensitive in URIs
        {"app://localhost.evil.com/index.html", false},
        {"app://evil/index.html", false},
        {"app://localhost:8080/index.html", false},
        {"app://user@localhost/index.html", false},
        {"http://localhost/index.html", false},
        {"https://ipc.localhost/", false},
        {"about:blank", false},
        {"", false},
        {"not a uri", false},
        // What follows the host is never decoded: stray '%' and bytes that are not UTF-8 are fine there.
        {"app://localhost/index.html#%ff", true},
        {"app://localhost/index.html#%zz", true},
        {"app://localhost/index.html#%", true},
        {"app://localhost/%e2%28%a1?q=%ff%f", true},
        {"app://local%68ost/", true},  // the host is decoded
        {"app://local%ffhost/", false},
        {"app://localhost%/", false},
        {"app://localhost%00/", false},
    };
    for (auto [uri, own] : cases) EXPECT_EQ(p::is_own_page(uri), own) << uri;
}

// A NUL or an invalid byte becomes the replacement character, and the text after it is kept.
TEST(PageErrorText, KeepsEverythingAfterANul) {
    EXPECT_EQ(p::page_error_text("There is no profile named a"), "There is no profile named a");
    EXPECT_EQ(p::page_error_text(std::string("named a\0b.", 10)),
              "named a\xEF\xBF\xBD"
              "b.");
    EXPECT_EQ(p::page_error_text("bad \xff byte"), "bad \xEF\xBF\xBD byte");
}

TEST(OwnPage, PathStaysEncoded) {
    // Only the path is returned, without query or fragment. Existing escapes stay encoded with
    // their hex in upper case, a bare '%' becomes %25, an empty path gives "", and a URI that is
    // not the own page gives nullopt.
    EXPECT_EQ(p::own_page_path("app://localhost/a%20b/%ff?x#%zz"), "/a%20b/%FF");
    EXPECT_EQ(p::own_page_path("app://localhost/50%/x"), "/50%25/x");
    EXPECT_EQ(p::own_page_path("app://localhost"), "");
    EXPECT_EQ(p::own_page_path("app://evil/index.html"), std::nullopt);
}

// The first argument is the receiver's id. The payload text is placed as it is, and only when it
// is exactly one JSON value; any other text gives nullopt.
TEST(EventScript, CallsTheReceiverWithOneJsonValue) {
    EXPECT_EQ(p::event_script(7, "invite", 3, R"("ABC")"),
              R"(window.__orvexEvent(7, {"event": "invite", "id": 3, "payload": "ABC"});)");
    EXPECT_EQ(p::event_script(1, "running-changed", 2, "null"),
              R"(window.__orvexEvent(1, {"event": "running-changed", "id": 2, "payload": null});)");
    // an event name is quoted as a JSON string, whatever it holds
    EXPECT_EQ(p::event_script(1, "a\"b", 2, "1"),
              R"(window.__orvexEvent(1, {"event": "a\"b", "id": 2, "payload": 1});)");
    // text that is not exactly one JSON value never reaches the page as script
    for (const char* bad : {"", "1); alert(1", "{\"a\":1}}", "undefined", "[1,"})
        EXPECT_EQ(p::event_script(1, "x", 1, bad), std::nullopt) << bad;
}

TEST(Listen, ArgumentsOfListenAndUnlisten) {
    // The event must be a non-empty string. The handler must be a non-negative whole number: 3.0
    // counts, while 1.5, -1 and "1" do not. Other fields such as target are ignored.
    auto l = p::parse_listen(args(R"({"event":"invite","target":{"kind":"Any"},"handler":12})"));
    ASSERT_TRUE(l);
    EXPECT_EQ(l->event, "invite");
    EXPECT_EQ(l->handler, 12u);
    EXPECT_TRUE(p::parse_listen(args(R"({"event":"x","handler":3.0})")));
    for (const char* bad :
         {R"({"handler":1})", R"({"event":"x"})", R"({"event":"","handler":1})", R"({"event":"x","handler":-1})",
          R"({"event":"x","handler":1.5})", R"({"event":"x","handler":"1"})", R"({"event":3,"handler":1})"})
        EXPECT_FALSE(p::parse_listen(args(bad))) << bad;

    // The subscription id is read from eventId; a field named id does not count.
    auto u = p::parse_unlisten(args(R"({"event":"invite","eventId":4})"));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->id, 4u);
    EXPECT_FALSE(p::parse_unlisten(args(R"({"event":"invite","id":4})")));
}

TEST(OpenDialog, Options) {
    // Both "nds" and "NDS" turn into the same pattern, and both are kept, not merged. The
    // extension "*" stays "*" rather than becoming a bracketed pattern.
    auto o = p::parse_open(args(R"({"options":{"title":"Add cartridge images","multiple":true,
        "filters":[{"name":"DS images","extensions":["nds","NDS"]},{"name":"All","extensions":["*"]}]}})"));
    ASSERT_TRUE(o) << o.error();
    EXPECT_EQ(o->title, "Add cartridge images");
    EXPECT_TRUE(o->multiple);
    EXPECT_FALSE(o->directory);
    ASSERT_EQ(o->filters.size(), 2u);
    EXPECT_EQ(o->filters[0].patterns, (std::vector<std::string>{"*.[nN][dD][sS]", "*.[nN][dD][sS]"}));
    EXPECT_EQ(o->filters[1].patterns, std::vector<std::string>{"*"});

    auto d = p::parse_open(args(R"({"options":{"directory":true}})"));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->directory);
    // No options at all is accepted with the defaults. Each bad case has one field of the wrong
    // shape: directory or title of the wrong type, filters as an object, a filter without
    // extensions, a non-string extension, options as an array, or a filter given as an array.
    EXPECT_TRUE(p::parse_open(args("{}")));
    for (const char* bad :
         {R"({"options":{"directory":"yes"}})", R"({"options":{"filters":{}}})",
          R"({"options":{"filters":[{"name":"a"}]}})", R"({"options":{"filters":[{"name":"a","extensions":[1]}]}})",
          R"({"options":[]})", R"({"options":{"filters":[["a",["nds"]]]}})", R"({"options":{"title":7}})"})
        EXPECT_FALSE(p::parse_open(args(bad))) << bad;
}

TEST(OpenDialog, ExtensionPatternsMatchBothCasesAndQuoteGlobSigns) {
    // Each letter becomes a bracket holding both of its cases. Digits and dots stay as they are.
    // The glob signs * ? [ ] each get a bracket of their own, so they match literally.
    EXPECT_EQ(p::extension_pattern("bw"), "*.[bB][wW]");
    EXPECT_EQ(p::extension_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
    EXPECT_EQ(p::extension_pattern("a*?[]"), "*.[aA][*][?][[][]]");
    EXPECT_EQ(p::extension_pattern("7z"), "*.7[zZ]");
}

TEST(OpenDialog, Answers) {
    using V = std::vector<std::string>;
    // No selection, or an empty one, gives "null". Single mode answers one JSON string and
    // multiple mode a JSON array. One path that is not UTF-8 fails the whole answer.
    EXPECT_EQ(p::open_answer(std::nullopt, false), "null");
    EXPECT_EQ(p::open_answer(V{}, true), "null");
    EXPECT_EQ(p::open_answer(V{"/a/b.nds"}, false), R"("/a/b.nds")");
    EXPECT_EQ(p::open_answer(V{"/a/b.nds"}, true), R"(["/a/b.nds"])");
    EXPECT_EQ(p::open_answer(V{"/a", "/b \"c\""}, true), R"(["/a","/b \"c\""])");
    auto bad = p::open_answer(V{"/a", "/x\xff"}, true);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "path contains invalid UTF-8 characters");
}

TEST(DeepLink, CurrentLinksAreTheStartArgumentsOfTheScheme) {
    const std::vector<std::string> schemes{"orvex"};
    // The first argument, the program path, is never read as a link. Later arguments are kept, in
    // order, when their scheme matches one given, compared without regard to case. A bare "orvex"
    // and the argument with the invalid byte are dropped, and no match gives "null".
    EXPECT_EQ(p::current_links({"orvex-launcher"}, schemes), "null");
    EXPECT_EQ(p::current_links({"orvex://join/SELF", "--automation", "x"}, schemes), "null");  // not the program path
    EXPECT_EQ(
        p::current_links({"prog", "orvex://join/ABC", "https://x", "ORVEX://join/D", "orvex", "orvex:\xff"}, schemes),
        R"(["orvex://join/ABC","ORVEX://join/D"])");
}

TEST(Drop, PayloadKeepsUtf8PathsAndThePosition) {
    // Paths that are not UTF-8 are dropped while the others keep their order. The position is
    // always written as floating-point numbers, so 10 becomes 10.0.
    EXPECT_EQ(p::drop_payload({"/home/u/a.nds", "/bad\xfe", "/home/u/é.bw"}, 10, 20.5),
              R"({"paths":["/home/u/a.nds","/home/u/é.bw"],"position":{"x":10.0,"y":20.5}})");
    EXPECT_EQ(p::drop_payload({}, 0, 0), R"({"paths":[],"position":{"x":0.0,"y":0.0}})");
}

}  // namespace

TEST(Updater, CallArgumentsOfferAndChannelMessages) {
    // onEvent is required only when the second argument says the call downloads; it then becomes
    // `channel`. rid must be a non-negative whole number.
    auto dl = p::parse_update_call(args(R"({"rid": 3, "onEvent": 12, "headers": {}})"), true);
    ASSERT_TRUE(dl) << dl.error();
    EXPECT_EQ(dl->rid, 3u);
    EXPECT_EQ(dl->channel, 12u);
    auto install = p::parse_update_call(args(R"({"rid": 3})"), false);
    ASSERT_TRUE(install);
    EXPECT_FALSE(install->channel);
    EXPECT_EQ(p::parse_update_call(args(R"({"rid": 3})"), true).error(), "invalid args `onEvent`: missing");
    EXPECT_EQ(p::parse_update_call(args(R"({"rid": "3"})"), false).error(),
              "invalid args `rid`: expected a non-negative whole number");

    selfupdate::Update u{"0.3.0", "0.2.9", "Notes \"quoted\"", "2026-12-01T10:00:00Z", "https://x/y", "sig"};
    // Keys follow insertion order: rid, version, currentVersion, date, body. The last two values
    // given to Update are not in the offer.
    EXPECT_EQ(
        p::update_offer(4, u),
        R"({"rid":4,"version":"0.3.0","currentVersion":"0.2.9","date":"2026-12-01T10:00:00Z","body":"Notes \"quoted\""})");

    // Written compactly, unlike event_script. A null data leaves the "data" key out entirely,
    // while an empty object is written as {}.
    EXPECT_EQ(p::channel_script(9, "Started", json{{"contentLength", 100}}),
              R"(window.__orvexEvent(9, {"event":"Started","data":{"contentLength":100}});)");
    EXPECT_EQ(p::channel_script(9, "Started", json::object()),
              R"(window.__orvexEvent(9, {"event":"Started","data":{}});)");
    EXPECT_EQ(p::channel_script(9, "Finished", nullptr), R"(window.__orvexEvent(9, {"event":"Finished"});)");
}

}  // namespace orvex::shell
