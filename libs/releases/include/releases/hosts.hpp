// Where the code hosting service lives: its REST API, web and raw-file hosts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex::releases::hosts {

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

// "scheme://host[:port]" without path, query or user; trailing "/" dropped.
std::optional<std::string> normalize_origin(std::string_view text);

}  // namespace orvex::releases::hosts
