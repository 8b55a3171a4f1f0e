/*
 * Each Server binds a cpp-httplib server to a free port on its address, runs its accept loop on
 * its own thread and routes every GET through serve. serve logs the request and looks up its file
 * and handler under the mutex, then answers outside it: a file route streams from disk, a missing
 * route gives a JSON 404, and an Answer becomes a plain, cut-short or stalled, or chunked
 * generated body. The shared stopping_ flag lets the destructor end naps and streamed bodies still
 * running in request threads, so stop and join do not wait them out. Hub merges three servers'
 * logs.
 */
#include "testhttp/server.hpp"

#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace orvex::testhttp {

namespace {

// ASCII-only lower-casing, applied to header names both when logging and when looking up, so
// Logged::header is case-insensitive.
std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

void run(const std::string& cmd) {
    // std::system runs the command through the shell; a nonzero status or a failed launch throws
    // with the command text.
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("command failed: " + cmd);
}

}  // namespace

std::optional<std::string> Logged::header(const std::string& name) const {
    // With a repeated header, multimap::find returns one of its values.
    auto it = headers.find(lower(name));
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

// Both keys are P-256; the server certificate names the three loopback addresses and localhost, so
// a client trusting ca.pem accepts any Hub server over TLS. Paths sit in single quotes for the
// shell.
Tls make_test_ca(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    Tls t{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    const std::string d = dir.string();
    const std::string quiet = " >/dev/null 2>&1";
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=orvex-test-ca"
        " -keyout '" +
        d + "/ca.key' -out '" + d + "/ca.pem'" + quiet);
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1"
        " -keyout '" +
        d + "/server.key' -out '" + d + "/server.csr'" + quiet);
    {
        std::ofstream ext(dir / "ext.cnf");
        ext << "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,IP:127.0.0.3,DNS:localhost\n"
               "basicConstraints=CA:FALSE\n";
    }
    run("openssl x509 -req -days 2 -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
        "/ca.key' -CAcreateserial -extfile '" + d + "/ext.cnf' -out '" + d + "/server.pem'" + quiet);
    return t;
}

Server::Server(std::string address, const Tls* tls) : stopping_(std::make_shared<std::atomic<bool>>(false)) {
    if (tls)
        server_ = std::make_unique<httplib::SSLServer>(tls->server_cert.c_str(), tls->server_key.c_str());
    else
        server_ = std::make_unique<httplib::Server>();
    // Only GET is routed; the ".*" pattern sends every path to serve.
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
    int port = server_->bind_to_any_port(address);
    // A bind failure throws, so an object that exists always has a real port in origin_.
    if (port <= 0) throw std::runtime_error("cannot bind " + address);
    origin_ = std::string(tls ? "https://" : "http://") + address + ":" + std::to_string(port);
    thread_ = new std::thread([s = server_.get()] { s->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Server::~Server() {
    // The flag is set before stop so pending naps and streamed bodies end at once and the join can
    // return.
    stopping_->store(true);
    server_->stop();
    thread_->join();
    delete thread_;
}

void Server::on(const std::string& path, Handler h) {
    std::lock_guard lock(mu_);
    routes_[path] = std::move(h);
}

void Server::answer(const std::string& path, Answer a) {
    on(path, [a](const Logged&) { return a; });
}

void Server::text(const std::string& path, std::string body, int status) {
    Answer a;
    a.status = status;
    a.body = std::move(body);
    answer(path, std::move(a));
}

void Server::redirect(const std::string& path, const std::string& location, int status) {
    Answer a;
    a.status = status;
    a.headers.emplace_back("Location", location);
    answer(path, std::move(a));
}

void Server::file(const std::string& path, std::filesystem::path file) {
    std::lock_guard lock(mu_);
    // serve checks files before routes, so a file route also wins over a handler set later with
    // on.
    files_[path] = std::move(file);
    routes_.erase(path);
}

std::vector<Logged> Server::log() const {
    std::lock_guard lock(mu_);
    return log_;
}

std::size_t Server::count(const std::string& prefix) const {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const auto& l : log_)
        if (l.path.starts_with(prefix)) ++n;
    return n;
}

void Server::clear_log() {
    std::lock_guard lock(mu_);
    log_.clear();
}

void Server::serve(const httplib::Request& req, httplib::Response& res) {
    Logged entry;
    entry.origin = origin_;
    // target keeps the query string; path is the fallback.
    entry.path = req.target.empty() ? req.path : req.target;
    for (const auto& [k, v] : req.headers) entry.headers.emplace(lower(k), v);
    Handler handler;
    std::optional<std::filesystem::path> file;
    {
        std::lock_guard lock(mu_);
        // Every request is logged before it is answered, 404s and file routes included.
        log_.push_back(entry);
        if (auto it = routes_.find(req.path); it != routes_.end()) handler = it->second;
        if (auto it = files_.find(req.path); it != files_.end()) file = it->second;
    }
    if (file) {
        auto in = std::make_shared<std::ifstream>(*file, std::ios::binary);
        auto size = std::filesystem::file_size(*file);
        res.status = 200;
        // The provider ignores the offset and reads the stream in order; the declared length is
        // the file's size when the request came, and a read of no bytes ends the body.
        res.set_content_provider(size, "application/octet-stream", [in](size_t, size_t, httplib::DataSink& sink) {
            std::vector<char> buf(64 * 1024);
            in->read(buf.data(), std::streamsize(buf.size()));
            auto n = in->gcount();
            if (n <= 0) return false;
            return sink.write(buf.data(), std::size_t(n));
        });
        return;
    }
    if (!handler) {
        res.status = 404;
        res.set_content("{\"message\":\"Not Found\"}", "application/json");
        return;
    }
    Answer a = handler(entry);
    auto stopping = stopping_;
    auto nap = [stopping](std::chrono::milliseconds d) {
        auto end = std::chrono::steady_clock::now() + d;
        while (!stopping->load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    if (a.head_delay.count() > 0) nap(a.head_delay);
    res.status = a.status;
    for (const auto& [k, v] : a.headers) res.set_header(k, v);
    // 304 and body-less 3xx answers carry headers only; a 3xx with a body still sends it.
    if (a.status == 304 || (a.status >= 300 && a.status < 400 && a.body.empty())) return;
    if (a.streamed) {
        auto head = std::make_shared<std::string>(std::move(a.body));
        auto tail = std::make_shared<std::string>(std::move(a.tail));
        // total covers at least body and tail. Example: streamed 100, body 10 bytes, tail 5:
        // tail_at is 95, so the provider sends the 10 body bytes, then 85 filler bytes (one piece
        // capped by tail_at), then the 5 tail bytes, then finishes.
        const std::uint64_t total = std::max<std::uint64_t>(*a.streamed, head->size() + tail->size());
        const std::uint64_t tail_at = total - tail->size();
        auto piece = std::make_shared<std::string>(64 * 1024, a.filler);
        res.set_chunked_content_provider(
            "application/octet-stream", [head, tail, piece, total, tail_at, stopping, sent = std::uint64_t(0)](
                                            size_t, httplib::DataSink& sink) mutable {
                // A stop ends the stream as a finished chunked body rather than an error.
                if (stopping->load() || sent >= total) {
                    sink.done();
                    return true;
                }
                bool ok;
                std::size_t n;
                if (sent < head->size()) {
                    n = std::size_t(std::min<std::uint64_t>(head->size() - sent, tail_at - sent));
                    ok = sink.write(head->data() + sent, n);
                } else if (sent < tail_at) {
                    n = std::size_t(std::min<std::uint64_t>(piece->size(), tail_at - sent));
                    ok = sink.write(piece->data(), n);
                } else {
                    n = std::size_t(total - sent);
                    ok = sink.write(tail->data() + (sent - tail_at), n);
                }
                sent += n;
                return ok;  // false once the client has gone
            });
        return;
    }
    if (!a.body_limit && a.stall.count() == 0) {
        res.set_content(a.body, "application/octet-stream");
        return;
    }
    auto body = std::make_shared<std::string>(std::move(a.body));
    // The declared length stays the body's size while offsets at the limit return false. Example:
    // 100 bytes with limit 40 sends 40 bytes, then aborts with 60 still promised.
    std::size_t limit = a.body_limit.value_or(body->size());
    auto stall = a.stall;
    res.set_content_provider(body->size(), "application/octet-stream",
                             [body, limit, stall, nap](size_t offset, size_t, httplib::DataSink& sink) {
                                 // The stall comes before each piece and is cut short once the
                                 // server is stopping.
                                 if (stall.count() > 0) nap(stall);
                                 if (offset >= limit) return false;  // cut the body short
                                 std::size_t n = std::min<std::size_t>({limit - offset, 16 * 1024});
                                 return sink.write(body->data() + offset, n);
                             });
}

std::vector<Logged> Hub::log() const {
    std::vector<Logged> all;
    // Servers are read one at a time in api, web, raw order; each keeps its own order.
    for (const Server* s : {&api, &web, &raw}) {
        auto l = s->log();
        all.insert(all.end(), l.begin(), l.end());
    }
    return all;
}

void Hub::clear_log() {
    api.clear_log();
    web.clear_log();
    raw.clear_log();
}

}  // namespace orvex::testhttp
