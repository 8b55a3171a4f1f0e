/*
 * Checks the context built from the bundled configuration: the application identity, the single
 * main window's size and flags, the content policy and plugin settings, and the decoded window
 * icon. Each test calls build_context itself. The command access list is probed through acl_allows
 * with a command key, the calling window's label and whether the page is the app's own.
 * acl_refusal supplies the error text for a refused key.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "config/config.hpp"

namespace orvex::config {

namespace {

TEST(Context, IdentityAndWindow) {
    std::string err;
    // On failure the error text is filled in and printed by the assertion.
    auto c = config::build_context(&err);
    ASSERT_TRUE(c) << err;
    EXPECT_EQ(c->identity.product_name, "orvex launcher");
    EXPECT_EQ(c->identity.version, "0.2.9");
    EXPECT_EQ(c->identity.identifier, "org.dunel.orvex.launcher");
    EXPECT_EQ(c->identity.package_name, "orvex-launcher");
    // Only the description's length is pinned, not its wording.
    EXPECT_EQ(c->identity.description.size(), 102u);

    ASSERT_EQ(c->windows.size(), 1u);
    const auto& w = c->windows.front();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "orvex launcher");
    // Width and height are compared as one pair, so a failure prints both.
    EXPECT_EQ(std::pair(w.width, w.height), std::pair(1280, 800));
    EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(640, 480));
    EXPECT_TRUE(w.center && w.resizable && w.decorations && w.visible && w.focus && w.drag_drop);
    // Zoom hotkeys are the only one of the checked flags expected off.
    EXPECT_FALSE(w.zoom_hotkeys);
}

TEST(Context, PolicyAndPlugins) {
    auto c = config::build_context();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ipc_origin, "http://ipc.localhost");
    // The configured policy has no script-src; serving a document adds it, with the script hashes,
    // per response.
    EXPECT_EQ(c->csp,
              "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; img-src 'self' data: blob:; "
              "style-src 'self' 'unsafe-inline'");
    EXPECT_EQ(c->deep_link_schemes, std::vector<std::string>{"orvex"});
    ASSERT_EQ(c->updater_endpoints.size(), 1u);
    // The endpoint is checked by scheme and path suffix only, leaving the host unchecked.
    EXPECT_TRUE(c->updater_endpoints[0].starts_with("https://"));
    EXPECT_TRUE(c->updater_endpoints[0].ends_with("/Project-Dunel/orvex/releases/latest/download/latest.json"));
    // Only the length of the key text is pinned.
    EXPECT_EQ(c->updater_pubkey.size(), 152u);
    EXPECT_EQ(c->updater_install_mode, "passive");
}

TEST(Context, WindowIconIsTheDecodedPng) {
    auto c = config::build_context();
    ASSERT_TRUE(c);
    const auto& icon = c->window_icon;
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    // 32 × 32 pixels at 4 bytes each is 4096 bytes, with rows packed back to back as px assumes.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Points at pixel (x, y)'s red, green, blue and alpha bytes, at (y*32 + x)*4: pixel (1, 5)
    // starts at byte 644.
    auto px = [&](int x, int y) { return &icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4)]; };
    // The fixture icon: corners transparent, column 1 half transparent, red = x*8,
    // green = y*8; straight alpha keeps the colour of a half-transparent pixel.
    EXPECT_EQ(px(0, 0)[3], 0);
    EXPECT_EQ(px(31, 31)[3], 0);
    // Pixel (1, 5): red 1*8 = 8, green 5*8 = 40, and alpha 128, with the colour not scaled by
    // alpha.
    EXPECT_EQ(px(1, 5)[0], 8);
    EXPECT_EQ(px(1, 5)[1], 40);
    EXPECT_EQ(px(1, 5)[3], 128);
    // Pixel (10, 3): red 10*8 = 80, fully opaque.
    EXPECT_EQ(px(10, 3)[0], 80);
    EXPECT_EQ(px(10, 3)[3], 255);
}

// One access check: the command key, the label of the window making the call, whether the page is
// the app's own, and the expected answer.
struct AclCase {
    const char* key;
    const char* window;
    bool local;
    bool allowed;
};

// Names each case by key, window and page kind in the test output.
void PrintTo(const AclCase& c, std::ostream* os) {
    *os << c.key << " from " << c.window << (c.local ? " (own page)" : " (remote page)");
}

class Acl : public testing::TestWithParam<AclCase> {};

TEST_P(Acl, Decides) {
    const auto& c = GetParam();
    EXPECT_EQ(config::acl_allows(c.key, c.window, c.local), c.allowed) << c.key << " from " << c.window;
}

// Every allowed case uses window "main" with its own page. Changing the label, even only its case,
// or marking the page remote refuses a listed key.
INSTANTIATE_TEST_SUITE_P(
    Grant, Acl,
    testing::Values(
        // the page's own six calls
        AclCase{"plugin:event|listen", "main", true, true}, AclCase{"plugin:event|unlisten", "main", true, true},
        AclCase{"plugin:dialog|open", "main", true, true}, AclCase{"plugin:updater|check", "main", true, true},
        AclCase{"plugin:updater|download_and_install", "main", true, true},
        AclCase{"plugin:process|restart", "main", true, true},
        // harmless shell queries
        AclCase{"plugin:window|title", "main", true, true}, AclCase{"plugin:app|version", "main", true, true},
        AclCase{"plugin:path|join", "main", true, true}, AclCase{"plugin:deep-link|get_current", "main", true, true},
        // the self-updater's steps on their own
        AclCase{"plugin:updater|download", "main", true, true}, AclCase{"plugin:updater|install", "main", true, true},
        // anything that changes windows, the app or the system
        AclCase{"plugin:window|set_title", "main", true, false}, AclCase{"plugin:window|close", "main", true, false},
        AclCase{"plugin:window|start_dragging", "main", true, false},
        AclCase{"plugin:webview|create_webview_window", "main", true, false},
        AclCase{"plugin:app|app_hide", "main", true, false}, AclCase{"plugin:app|exit", "main", true, false},
        AclCase{"plugin:dialog|save", "main", true, false}, AclCase{"plugin:dialog|message", "main", true, false},
        AclCase{"plugin:dialog|ask", "main", true, false}, AclCase{"plugin:dialog|confirm", "main", true, false},
        AclCase{"plugin:process|exit", "main", true, false}, AclCase{"plugin:deep-link|register", "main", true, false},
        AclCase{"plugin:deep-link|unregister", "main", true, false},
        // exact keys only: case, blanks and partial keys do not match
        AclCase{"plugin:Dialog|open", "main", true, false}, AclCase{"plugin:dialog|Open", "main", true, false},
        AclCase{"PLUGIN:dialog|open", "main", true, false}, AclCase{"plugin:dialog|open ", "main", true, false},
        AclCase{"plugin:dialog|", "main", true, false}, AclCase{"", "main", true, false},
        // launcher commands are not in the grant; the shell answers them on its own rule
        AclCase{"overview", "main", true, false},
        // another window or a remote page gets nothing
        AclCase{"plugin:event|listen", "other", true, false}, AclCase{"plugin:event|listen", "Main", true, false},
        AclCase{"plugin:event|listen", "main", false, false}, AclCase{"plugin:dialog|open", "main", false, false}));

// The refusal text carries the full key, plugin prefix and command included.
TEST(Acl, RefusalNamesTheWholeKey) {
    EXPECT_EQ(config::acl_refusal("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

}  // namespace

}  // namespace orvex::config
