// The launcher's fixed configuration and its permission set.
#include <algorithm>
#include <array>
#include <charconv>

#include "asset_table.hpp"
#include "orvex/version.hpp"

namespace orvex::config {
namespace {

// build_context checks this at start-up and fails if it is not a semantic version.
constexpr std::string_view kVersion = orvex::kLauncherVersion;
// Placed in the connect-src directive of the built policy.
constexpr std::string_view kIpcOrigin = "http://ipc.localhost";
constexpr std::string_view kDevUrl = "http://localhost:5173";

// Belongs to whoever signs the releases; replace together with the signing key.
constexpr std::string_view kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNUUxQTBDN0QzQjkyRjg0NgpSV1JHK0pJN2ZRd2FYdW5PWE4z"
    "ZTBCNm9DZHVrZlFxYzFjZG5XbmhHOEtGMHBpWGhjcmxFWjBNSQ==";

// major.minor.patch with optional -pre and +build parts, numbers without leading zeros.
bool is_semver(std::string_view v) {
    // Anything from the first '-' or '+' onward is cut off and not examined; only the three
    // numbers are checked.
    std::string_view core = v.substr(0, v.find_first_of("-+"));
    for (int i = 0; i < 3; ++i) {
        auto dot = core.find('.');
        std::string_view num = i < 2 ? core.substr(0, dot) : core;
        // Leading zeros are refused: "01.2.3" fails, while "0.2.3" passes.
        if (num.empty() || (num.size() > 1 && num[0] == '0')) return false;
        unsigned long long n = 0;
        auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), n);
        if (ec != std::errc{} || p != num.data() + num.size()) return false;
        if (i < 2) {
            // A missing dot after the major or minor number, as in "1.2", fails.
            if (dot == std::string_view::npos) return false;
            core.remove_prefix(dot + 1);
        }
    }
    return true;
}

// scheme "http"/"https", a host, an optional port.
bool is_http_url(std::string_view u) {
    std::size_t after;
    if (u.starts_with("http://"))
        after = 7;
    else if (u.starts_with("https://"))
        after = 8;
    else
        return false;
    std::string_view rest = u.substr(after);
    // The authority ends at the first '/' after the scheme, and the host ends at the first ':'
    // within it.
    std::string_view authority = rest.substr(0, rest.find('/'));
    std::string_view host = authority.substr(0, authority.find(':'));
    if (host.empty()) return false;
    if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        std::string_view port = authority.substr(colon + 1);
        unsigned n = 0;
        auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
        if (port.empty() || ec != std::errc{} || p != port.data() + port.size() || n > 65535) return false;
    }
    return true;
}

// Every shell and plugin command the page may call from the window "main" of its
// own page: harmless queries and helpers of the shell, plus the few plugin
// commands the page uses. Sorted for lookup.
constexpr auto kGrant = [] {
    // std::to_array gives a fixed-size array of views, sorted below at compile time, so new
    // entries can go under any group comment.
    auto a = std::to_array<std::string_view>({
        // application information
        "plugin:app|bundle_type",
        "plugin:app|default_window_icon",
        "plugin:app|identifier",
        "plugin:app|name",
        "plugin:app|register_listener",
        "plugin:app|remove_listener",
        "plugin:app|shell_version",
        "plugin:app|version",
        // events
        "plugin:event|emit",
        "plugin:event|emit_to",
        "plugin:event|listen",
        "plugin:event|unlisten",
        // image handles
        "plugin:image|from_bytes",
        "plugin:image|from_path",
        "plugin:image|new",
        "plugin:image|rgba",
        "plugin:image|size",
        // menus
        "plugin:menu|append",
        "plugin:menu|create_default",
        "plugin:menu|get",
        "plugin:menu|insert",
        "plugin:menu|is_checked",
        "plugin:menu|is_enabled",
        "plugin:menu|items",
        "plugin:menu|new",
        "plugin:menu|popup",
        "plugin:menu|prepend",
        "plugin:menu|remove",
        "plugin:menu|remove_at",
        "plugin:menu|set_accelerator",
        "plugin:menu|set_as_app_menu",
        "plugin:menu|set_as_window_menu",
        "plugin:menu|set_checked",
        "plugin:menu|set_enabled",
        "plugin:menu|set_icon",
        "plugin:menu|set_text",
        "plugin:menu|text",
        // path helpers
        "plugin:path|basename",
        "plugin:path|dirname",
        "plugin:path|extname",
        "plugin:path|is_absolute",
        "plugin:path|join",
        "plugin:path|normalize",
        "plugin:path|resolve",
        "plugin:path|resolve_directory",
        // resource handles
        "plugin:resources|close",
        // tray icons
        "plugin:tray|get_by_id",
        "plugin:tray|new",
        "plugin:tray|remove_by_id",
        "plugin:tray|set_icon",
        "plugin:tray|set_icon_as_template",
        "plugin:tray|set_menu",
        "plugin:tray|set_show_menu_on_left_click",
        "plugin:tray|set_temp_dir_path",
        "plugin:tray|set_title",
        "plugin:tray|set_tooltip",
        "plugin:tray|set_visible",
        // window queries
        "plugin:window|available_monitors",
        "plugin:window|current_monitor",
        "plugin:window|cursor_position",
        "plugin:window|get_all_windows",
        "plugin:window|inner_position",
        "plugin:window|inner_size",
        "plugin:window|is_always_on_top",
        "plugin:window|is_closable",
        "plugin:window|is_decorated",
        "plugin:window|is_enabled",
        "plugin:window|is_focused",
        "plugin:window|is_fullscreen",
        "plugin:window|is_maximizable",
        "plugin:window|is_maximized",
        "plugin:window|is_minimizable",
        "plugin:window|is_minimized",
        "plugin:window|is_resizable",
        "plugin:window|is_visible",
        "plugin:window|monitor_from_point",
        "plugin:window|outer_position",
        "plugin:window|outer_size",
        "plugin:window|primary_monitor",
        "plugin:window|scale_factor",
        "plugin:window|theme",
        "plugin:window|title",
        // web view queries
        "plugin:webview|get_all_webviews",
        "plugin:webview|webview_position",
        "plugin:webview|webview_size",
        // deep links: the links the launcher was started with
        "plugin:deep-link|get_current",
        // file dialog: open only
        "plugin:dialog|open",
        // self-updater
        "plugin:updater|check",
        "plugin:updater|download",
        "plugin:updater|download_and_install",
        "plugin:updater|install",
        // process: restart only
        "plugin:process|restart",
    });
    // The sort is what lets acl_allows use binary_search; the order written above does not matter.
    std::sort(a.begin(), a.end());
    return a;
}();

}  // namespace

std::optional<Context> build_context(std::string* error) {
    // Stores the message only when a destination was given, and always yields no context.
    auto fail = [&](std::string text) -> std::optional<Context> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    // Both built-in values are checked before anything is built, so a bad value yields no context
    // at all.
    if (!is_semver(kVersion)) return fail("the version \"" + std::string(kVersion) + "\" is not a semantic version");
    if (!is_http_url(kDevUrl)) return fail("the development address \"" + std::string(kDevUrl) + "\" is not a URL");

    Context c;
    c.identity = {
        .product_name = "orvex launcher",
        .version = std::string(kVersion),
        .identifier = "org.dunel.orvex.launcher",
        .description =
            "The launcher for the native port of Kelvari Black and White: profiles, versions, mods and "
            "invite links",
        .package_name = "orvex-launcher",
    };
    // Fields not set here keep the Window defaults, such as 1280 by 800 with a minimum of 640 by
    // 480.
    Window w;
    w.label = "main";
    w.url = "index.html";
    w.title = "orvex launcher";
    c.windows.push_back(std::move(w));
    c.ipc_origin = std::string(kIpcOrigin);
    // This is the configured policy only; when a document is served, serve appends a script-src
    // with 'self' and the script hashes whenever there are any.
    c.csp = "default-src 'self'; connect-src 'self' ipc: " + c.ipc_origin +
            "; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'";
    c.deep_link_schemes = {"orvex"};
    c.updater_endpoints = {"https://github.com/Project-Dunel/orvex/releases/latest/download/latest.json"};
    c.updater_pubkey = std::string(kUpdaterPubkey);
    c.updater_install_mode = "passive";
    c.dev_url = std::string(kDevUrl);

    // The icon's size and pixels are copied from the generated asset table.
    const auto& t = assets::detail::builtin();
    c.window_icon.width = t.icon_width;
    c.window_icon.height = t.icon_height;
    c.window_icon.rgba.assign(t.icon_rgba.begin(), t.icon_rgba.end());
    return c;
}

bool acl_allows(std::string_view command_key, std::string_view window_label, bool local_page) {
    // Both conditions are required: any other window label, or a page that is not local, refuses
    // every command, even one in the list.
    if (!local_page || window_label != "main") return false;
    // Matches the whole key exactly, so "plugin:dialog|open" is allowed while "plugin:dialog|save"
    // is not.
    return std::binary_search(kGrant.begin(), kGrant.end(), command_key);
}

std::string acl_refusal(std::string_view command_key) {
    return "Command " + std::string(command_key) + " not allowed by ACL";
}

}  // namespace orvex::config
