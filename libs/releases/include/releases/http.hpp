// The project's one HTTP client: blocking GET over libcurl with our own redirect
// handling, per-read time limits, a low-speed limit and a body read as a stream,
// and the one capped download of a body into a file.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <expected>
#include <filesystem>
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
    // A body that brings fewer than `low_speed_bytes` per second, averaged over
    // `low_speed_time` of waiting for it, fails: a server dribbling a byte at a
    // time never trips the read limit. A zero time means no such limit.
    std::uint64_t low_speed_bytes = 1000;
    std::chrono::milliseconds low_speed_time{60'000};
    // An https start never follows a redirect to plain http.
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
// "Authorization"; from https only to https), and returns the final answer whatever its status. Fails only
// when no answer could be had; the text is the client's description.
std::expected<Response, std::string> get(const Agent& agent, Request request);

// What a download to a file brought.
struct Saved {
    std::uint64_t size = 0;
    std::string sha256;  // lower-case hex
};

// Why a download to a file failed; callers word it for their users.
struct SaveError {
    enum class Kind { too_large, network, disk, refused };
    Kind kind;
    // network: the client's description; disk: the system's text; refused: the check's
    std::string text;
};

// Called with the length of each piece written.
using Piece = std::function<void(std::size_t)>;

// The one download of a body into a file: streams the rest of the body into the
// open descriptor `fd` in whole 64 KiB pieces (the last may be shorter), hashing
// it, and flushes the file to disk. Fails with too_large as soon as one byte past
// `most` arrives (never reading further), and with the client's text for a stall,
// a body that is too slow or cut short. The caller owns the file and removes it
// on failure.
std::expected<Saved, SaveError> save(Response& response, int fd, std::uint64_t most, const Piece& piece = {});

// Whether a whole body may take its place; the error (SaveError::Kind::refused) says why not.
using Check = std::function<std::expected<void, std::string>(const Saved&)>;

// The one download of a body to a path: `save` into a files::AtomicFile beside
// `path` (made with `mode`, missing folders made too), renamed over `path` only
// when the whole body arrived and `check`, when given, accepts it. On any failure
// the temporary file goes and `path` is as it was; a link at `path` is replaced,
// never written through.
std::expected<Saved, SaveError> save_file(Response& response, const std::filesystem::path& path, std::uint64_t most,
                                          const Check& check = {}, unsigned mode = 0644);

// Scheme, host and port of an address ("https://h:443" style, lower case, port
// always given), or none when it is not an http(s) address.
std::optional<std::string> origin(std::string_view url);

}  // namespace orvex::releases::http
