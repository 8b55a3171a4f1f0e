/*
 * Builds the three base addresses, for the API, the web pages and the raw files, from fixed
 * defaults. Each one can be replaced by an environment variable, but only when its value passes
 * normalize_origin; a value that is unset, empty or rejected keeps the default.
 */
#include "releases/hosts.hpp"

#include <cstdlib>

namespace orvex::releases::hosts {

namespace {

bool plain_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_' || c == '[' || c == ']' || c == ':';
}

void apply(std::string& slot, const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return;
    if (auto o = normalize_origin(v)) slot = *o;
}

}  // namespace

Hosts defaults() { return Hosts{"https://api.github.com", "https://github.com", "https://raw.githubusercontent.com"}; }

std::optional<std::string> normalize_origin(std::string_view text) {
    std::string_view rest;
    std::string scheme;
    if (text.starts_with("https://")) {
        scheme = "https://";
        rest = text.substr(8);
    } else if (text.starts_with("http://")) {
        scheme = "http://";
        rest = text.substr(7);
    } else {
        return std::nullopt;
    }
    if (rest.ends_with('/')) rest.remove_suffix(1);
    if (rest.empty()) return std::nullopt;
    for (char c : rest)
        if (!plain_host_char(c)) return std::nullopt;
    return scheme + std::string(rest);
}

Hosts from_environment() {
    Hosts h = defaults();
    apply(h.api, "ORVEX_API_URL");
    apply(h.web, "ORVEX_WEB_URL");
    apply(h.raw, "ORVEX_RAW_URL");
    return h;
}

}  // namespace orvex::releases::hosts
