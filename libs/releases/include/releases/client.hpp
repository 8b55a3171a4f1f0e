// The launcher's HTTP client object: GET over the one transport, carrying the
// hosting service's hosts every address is made from. The program builds one at
// start-up from the environment; tests give theirs loopback hosts.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "releases/hosts.hpp"
#include "releases/http.hpp"

namespace http {

class Client {
public:
    // The hosts as the environment sets them (see hosts::from_environment).
    Client();
    explicit Client(hosts::Hosts hosts);

    const hosts::Hosts& hosts() const { return hosts_; }
    // True when the address is on the REST API host (same scheme, host and port).
    bool on_api_host(std::string_view url) const;
    std::expected<Response, std::string> get(const Agent& agent, Request request) const;

private:
    hosts::Hosts hosts_;
};

}  // namespace http
