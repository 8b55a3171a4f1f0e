// The launcher's built-in configuration: identity, the window, the page's security
// policy, the permission set, plugin settings and the embedded page assets. All of
// it is fixed at build time; nothing is read from a file at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::config {

struct Identity {
    std::string product_name;  // "orvex launcher"
    std::string version;       // "0.2.9"
    std::string identifier;    // "org.dunel.orvex.launcher"
    std::string description;
    std::string package_name;  // "orvex-launcher"
};

struct Window {
    std::string label;  // "main"
    std::string url;    // "index.html"
    std::string title;  // "orvex launcher"
    int width = 1280, height = 800;
    int min_width = 640, min_height = 480;
    bool center = true;
    bool resizable = true, decorations = true, visible = true, focus = true;
    bool drag_drop = true;
    bool zoom_hotkeys = false;
};

struct Icon {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

// The whole built-in context, built once on the context thread at start-up.
struct Context {
    Identity identity;
    std::vector<Window> windows;                 // exactly one: "main"
    std::string csp;                             // the configured policy text (before script hashes)
    std::string ipc_origin;                      // http origin of the IPC channel named in connect-src
    std::vector<std::string> deep_link_schemes;  // {"orvex"}
    std::vector<std::string> updater_endpoints;
    std::string updater_pubkey;        // minisign public key text
    std::string updater_install_mode;  // "passive"
    std::string dev_url;               // development server address (development builds only)
    Icon window_icon;                  // 32x32 from icons/32x32.png
};

// Builds the context; fails only if a built-in value does not parse.
std::optional<Context> build_context(std::string* error = nullptr);

// The permission set: may the page call this shell/plugin command key
// ("plugin:NAME|CMD") from this window label, from a local (own) page?
bool acl_allows(std::string_view command_key, std::string_view window_label, bool local_page);
// "Command {} not allowed by ACL"
std::string acl_refusal(std::string_view command_key);

namespace assets {

// Plain bytes of an asset key ("/index.html"), decoded afresh; none when the key
// is absent or its stream does not decode.
std::optional<std::string> get(std::string_view key);
// Global script hashes followed by the document's own list.
std::vector<std::string> hashes(std::string_view key);
std::vector<std::string> keys();

struct Response {
    int status = 200;
    std::string content_type;
    std::string body;
    std::optional<std::string> csp;  // only for documents
};
// Serves one request path of the page scheme (lookup, fallbacks, content type,
// completed policy).
Response serve(std::string_view request_path, const Context& ctx);
// The configured policy completed with the script hashes of a served key.
std::string complete_policy(std::string_view configured, std::string_view served_key);

}  // namespace assets
}  // namespace orvex::config
