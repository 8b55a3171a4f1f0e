// A scripted HTTP server on a loopback address that stands in for the code
// hosting service in tests. Every request is logged with the address it reached.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "releases/client.hpp"

namespace httplib {
struct Request;
struct Response;
class Server;
}  // namespace httplib

namespace orvex::testhttp {

struct Logged {
    std::string origin;                               // "http://127.0.0.2:PORT" of the server that got it
    std::string path;                                 // path with its query, as sent
    std::multimap<std::string, std::string> headers;  // names lower-cased
    std::optional<std::string> header(const std::string& name) const;
};

// A canned answer. `body_limit` cuts the body short after that many bytes while
// the declared length stays; `stall` waits before each piece of the body.
struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::size_t> body_limit;
    std::chrono::milliseconds stall{0};
    std::chrono::milliseconds head_delay{0};
    // A body made while it is sent and never held whole: `body`, then `filler`
    // bytes, then `tail`, `streamed` bytes in all, sent chunked (no declared length).
    std::optional<std::uint64_t> streamed;
    char filler = ' ';
    std::string tail;
};

using Handler = std::function<Answer(const Logged&)>;

struct Tls {
    std::filesystem::path ca_cert;      // trust this to reach the server
    std::filesystem::path server_cert;  // for 127.0.0.1, 127.0.0.2, 127.0.0.3, localhost
    std::filesystem::path server_key;
};
// A throw-away certificate authority and a server certificate signed by it,
// made with the openssl command in `dir`.
Tls make_test_ca(const std::filesystem::path& dir);

class Server {
public:
    explicit Server(std::string address = "127.0.0.1", const Tls* tls = nullptr);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // "http://127.0.0.1:PORT" (or https).
    std::string origin() const { return origin_; }
    std::string url(const std::string& path) const { return origin_ + path; }

    // Answers for a path (without query); later calls replace earlier ones.
    void on(const std::string& path, Handler h);
    void answer(const std::string& path, Answer a);
    void text(const std::string& path, std::string body, int status = 200);
    void redirect(const std::string& path, const std::string& location, int status = 302);
    // Streams a file from disk in 64 KiB pieces.
    void file(const std::string& path, std::filesystem::path file);

    std::vector<Logged> log() const;
    std::size_t count(const std::string& path_prefix = "") const;
    void clear_log();

private:
    void serve(const httplib::Request& req, httplib::Response& res);

    std::unique_ptr<httplib::Server> server_;
    std::string origin_;
    mutable std::mutex mu_;
    std::map<std::string, Handler> routes_;
    std::map<std::string, std::filesystem::path> files_;
    std::vector<Logged> log_;
    std::shared_ptr<std::atomic<bool>> stopping_;
    std::thread* thread_ = nullptr;
};

// The service's three hosts on three loopback addresses, so they really differ.
struct Hub {
    Server api{"127.0.0.1"};
    Server web{"127.0.0.2"};
    Server raw{"127.0.0.3"};

    releases::hosts::Hosts hosts() const { return {api.origin(), web.origin(), raw.origin()}; }
    // An HTTP client whose hosts are this hub's.
    releases::http::Client client() const { return releases::http::Client(hosts()); }
    // Every request the three servers got, in no particular order between them.
    std::vector<Logged> log() const;
    void clear_log();
};

}  // namespace orvex::testhttp
