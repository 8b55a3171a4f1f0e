// The project's one HTTP client: blocking GET over libcurl with our own redirect
// handling, per-read time limits and a body read as a stream.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex::releases::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Time limits and trust settings of requests. A zero duration means no limit.
struct Agent {
    std::chrono::milliseconds connect{15'000};
    // Longest wait for the next bytes (answer head or body) on each read.
    std::chrono::milliseconds read{60'000};
    // Whole request, from sending to the end of the body.
    std::chrono::milliseconds total{0};
    int max_redirects = 5;
    // PEM file of trusted certificate authorities; empty: the system's roots.
    std::string ca_file;

    // 15 s to connect, 60 s per read, no overall limit.
    static Agent download();
    // 20 s for the whole of each request.
    static Agent overall(std::chrono::milliseconds total);
};

struct Request {
    std::string url;
    Headers headers;  // sent as given; "Authorization" never follows a redirect
    std::string user_agent;
};

// One answer whose body is read on demand. Move-only.
class Response {
public:
    Response();
    ~Response();
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;

    int status() const;
    const Headers& headers() const;
    // First header of that name, names compared ignoring ASCII case.
    std::optional<std::string> header(std::string_view name) const;
    // Address that gave this answer (after redirects).
    const std::string& url() const;

    // Reads up to `cap` bytes of the body; 0 means the body ended. The error is
    // the client's description (a stall past the read limit, a body cut short).
    std::expected<std::size_t, std::string> read(char* buf, std::size_t cap);
    // The rest of the body, at most `limit` bytes: a longer body fails with "the
    // answer is larger than 16 MiB" as soon as the byte past the limit arrives.
    std::expected<std::string, std::string> read_all(std::size_t limit);

    struct Impl;

private:
    explicit Response(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend std::expected<Response, std::string> get(const Agent&, Request);
};

// Sends GET, follows up to agent.max_redirects redirects itself (dropping
// "Authorization"), and returns the final answer whatever its status. Fails only
// when no answer could be had; the text is the client's description.
std::expected<Response, std::string> get(const Agent& agent, Request request);

// Scheme, host and port of an address ("https://h:443" style, lower case, port
// always given), or none when it is not an http(s) address.
std::optional<std::string> origin(std::string_view url);

}  // namespace orvex::releases::http
