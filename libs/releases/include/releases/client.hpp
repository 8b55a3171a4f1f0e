// The launcher's HTTP client object: GET over the one transport, carrying the
// hosting service's hosts every address is made from. The program builds one at
// start-up from the environment; tests give theirs loopback hosts.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "releases/hosts.hpp"
#include "releases/http.hpp"

namespace orvex::releases::http {

class Client {
public:
    // The hosts as the environment sets them (see hosts::from_environment).
    Client();
    explicit Client(hosts::Hosts hosts);

    const hosts::Hosts& hosts() const { return hosts_; }
    // True when the address is on the REST API host (same scheme, host and port).
    bool on_api_host(std::string_view url) const;
    std::expected<Response, std::string> get(const Agent& agent, Request request) const;

    // The last "X-RateLimit-Remaining" a REST API answer carried; -1 until one did.
    // Copies of a client share it.
    std::int64_t api_requests_left() const { return api_left_->load(std::memory_order_relaxed); }
    void note_api_requests_left(std::int64_t left) const { api_left_->store(left, std::memory_order_relaxed); }

private:
    hosts::Hosts hosts_;
    std::shared_ptr<std::atomic<std::int64_t>> api_left_ = std::make_shared<std::atomic<std::int64_t>>(-1);
};

}  // namespace orvex::releases::http
