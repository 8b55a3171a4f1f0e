// Where the code hosting service lives: its REST API, web and raw-file hosts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hosts {

// Each one "scheme://host" with an optional ":port", no trailing slash.
struct Hosts {
    std::string api;
    std::string web;
    std::string raw;
};

// The public service.
Hosts defaults();
// The defaults with ORVEX_API_URL, ORVEX_WEB_URL and ORVEX_RAW_URL applied;
// a value that is not a bare http(s) origin is ignored.
Hosts from_environment();
// Read from the environment on first use, then kept for the process.
Hosts current();
// Replaces the process's hosts (tests point them at loopback servers).
void set_current(Hosts h);

// "scheme://host[:port]" without path, query or user; trailing "/" dropped.
std::optional<std::string> normalize_origin(std::string_view text);
// True when the address is on the REST API host (same scheme, host and port).
bool on_api_host(std::string_view url);

}  // namespace hosts
