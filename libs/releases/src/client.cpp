/*
 * Client carries a host set, read from the environment unless one is given, tells whether a URL
 * shares its API host's origin, and hands requests to http::get.
 */
#include "releases/client.hpp"

#include <utility>

namespace orvex::releases::http {

Client::Client() : hosts_(hosts::from_environment()) {}

Client::Client(hosts::Hosts hosts) : hosts_(std::move(hosts)) {}

bool Client::on_api_host(std::string_view url) const {
    auto a = origin(url);
    auto b = origin(hosts_.api);
    return a && b && *a == *b;
}

std::expected<Response, std::string> Client::get(const Agent& agent, Request request) const {
    return http::get(agent, std::move(request));
}

}  // namespace orvex::releases::http
