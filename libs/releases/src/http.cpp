/*
 * Fetches http and https addresses through libcurl's multi interface, one easy handle per hop, and
 * hands the body out on demand instead of buffering it whole. get starts each hop through start,
 * which pumps the transfer until the final head is in. get then follows redirects itself, keeping
 * to https once started on it, sharing one overall deadline and dropping Authorization after the
 * first hop. Response::read takes buffered body bytes and pumps again only when none are left,
 * while on_body pauses the transfer once a chunk waits unread. save and save_file stream a
 * Response into a file under a size cap while computing SHA-256, and origin reduces an address to
 * scheme, host and port.
 */
#include "releases/http.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "orvex/digest.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"

namespace orvex::releases::http {

namespace {

using Clock = std::chrono::steady_clock;
// One size is used throughout: for libcurl's receive buffer, for the unread amount at which
// on_body pauses, and for the pieces of read_all and save. That is why save's pieces come out as
// whole 65536-byte blocks.
constexpr std::size_t CHUNK = 64 * 1024;

// libcurl's global setup runs once per process, lazily, before the first transfer or URL parse.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// This compare ignores case for ASCII letters only; any byte outside A-Z is compared as it is.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lo = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
               return lo(x) == lo(y);
           });
}

std::string_view trim_ws(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Whole seconds read better in messages: 2000 ms gives "2 s", while 300 ms stays "300 ms".
std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool is_https(std::string_view url) {
    auto o = origin(url);
    return o && o->starts_with("https://");
}

// Resolves a Location value against the address that sent it.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<std::string> out;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* full = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            (iequals(scheme, "http") || iequals(scheme, "https")) &&
            curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK)
            out = full;
        // Both strings are freed whichever get failed, since curl_free accepts null.
        curl_free(scheme);
        curl_free(full);
    }
    curl_url_cleanup(u);
    return out;
}

}  // namespace

// download() is a plain default Agent. overall() differs only in capping the whole exchange,
// redirects included, at total.
Agent Agent::download() { return Agent{}; }

Agent Agent::overall(std::chrono::milliseconds total) {
    Agent a;
    a.total = total;
    return a;
}

// Holds the per-transfer state shared by the libcurl callbacks, the pump loop and Response. The
// callbacks get its raw address, so it lives on the heap and keeps that address while the
// unique_ptr holding it moves from start into Response.
struct Response::Impl {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* list = nullptr;
    // libcurl writes its detailed message here, and failure appends it to the generic text.
    char errbuf[CURL_ERROR_SIZE] = {};

    int status = 0;
    Headers headers;
    std::string url;
    // This is set only at the blank line that ends a head whose status is 200 or more, so interim
    // 1xx heads never count.
    bool head_done = false;

    std::string pending;  // body bytes received but not yet read
    // This is the read position in pending; the bytes before it have already been handed out.
    std::size_t pending_off = 0;
    // This is true once on_body has refused data; the next pump must resume the transfer before
    // any more can arrive.
    bool paused = false;

    bool done = false;
    CURLcode result = CURLE_OK;
    // Set when pump gave up because read_limit passed with nothing ready; result stays CURLE_OK in
    // that case.
    bool stalled = false;
    // Zero turns the no-data limit off.
    std::chrono::milliseconds read_limit{0};
    // The low-speed limit counts only time spent waiting for the body, so a
    // reader that takes its time between reads is not blamed on the server.
    std::uint64_t low_bytes = 0;
    std::chrono::milliseconds low_time{0};
    // Sums the time spent inside pump after the head, across calls, for the current low-speed
    // window.
    Clock::duration window_waited{};
    // Counts the body bytes that arrived during that window.
    std::uint64_t window_got = 0;
    bool too_slow = false;

    // The easy handle is detached from the multi before either is cleaned up. The header list is
    // freed last because the easy handle points at it.
    ~Impl() {
        if (multi && easy) curl_multi_remove_handle(multi, easy);
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
        if (list) curl_slist_free_all(list);
    }

    std::size_t unread() const { return pending.size() - pending_off; }

    // A line starting "HTTP/" opens a new head and resets the headers and status. With "HTTP/1.1
    // 200 OK", the three characters after the first space give 200, and anything other than three
    // digits leaves status at 0. Header lines without a colon are ignored, and every line is
    // accepted by returning its full size.
    static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* self) {
        auto* s = static_cast<Impl*>(self);
        std::string_view line(data, size * n);
        if (line.starts_with("HTTP/")) {
            // A new answer (an interim one or the final one) starts over.
            s->headers.clear();
            s->head_done = false;
            auto sp = line.find(' ');
            s->status = 0;
            if (sp != std::string_view::npos) {
                auto code = line.substr(sp + 1, 3);
                int v = 0;
                bool ok = code.size() == 3;
                for (char c : code) {
                    if (c < '0' || c > '9')
                        ok = false;
                    else
                        v = v * 10 + (c - '0');
                }
                if (ok) s->status = v;
            }
        } else if (trim_ws(line).empty()) {
            // A blank line ends the head, but after an interim 1xx answer the status stays below
            // 200, so the next head is still awaited.
            if (s->status >= 200) s->head_done = true;
        } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
            s->headers.emplace_back(std::string(trim_ws(line.substr(0, colon))),
                                    std::string(trim_ws(line.substr(colon + 1))));
        }
        return size * n;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* self) {
        auto* s = static_cast<Impl*>(self);
        // Once a chunk's worth waits unread, the transfer is paused. The pause return leaves this
        // delivery unconsumed, and libcurl offers it again after pump resumes the handle, so no
        // bytes are lost.
        if (s->unread() >= CHUNK) {
            s->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // When everything has been read, the buffer is reset instead of grown, so pending only
        // ever holds unread data.
        if (s->pending_off == s->pending.size()) {
            s->pending.clear();
            s->pending_off = 0;
        }
        s->pending.append(data, size * n);
        s->window_got += size * n;
        return size * n;
    }

    // Drives the transfer until `ready` holds, the transfer ends, or nothing
    // arrives for the read limit.
    template <class Ready>
    void pump(Ready ready) {
        auto start = Clock::now();
        auto since = start;
        // A paused transfer delivers nothing until it is resumed, so resuming must come before
        // waiting on it.
        if (paused) {
            paused = false;
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
        while (!ready() && !done) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(multi, &running);
            // A multi-level error ends the transfer, and its text goes into errbuf so that failure
            // can report it.
            if (mc != CURLM_OK) {
                done = true;
                result = CURLE_FAILED_INIT;
                std::snprintf(errbuf, sizeof errbuf, "%s", curl_multi_strerror(mc));
                break;
            }
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg == CURLMSG_DONE) {
                    done = true;
                    result = m->data.result;
                }
            }
            if (ready() || done) break;
            if (slow_past(since)) break;
            int wait_ms = 1000;
            // read_limit counts from the start of this call. With 300 ms allowed and 120 ms gone,
            // the next poll waits at most 181 ms; once 300 ms pass with ready still false, the
            // transfer is marked stalled.
            if (read_limit.count() > 0) {
                auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
                if (waited >= read_limit) {
                    stalled = true;
                    done = true;
                    break;
                }
                wait_ms = int(std::min<long long>(wait_ms, (read_limit - waited).count() + 1));
            }
            curl_multi_poll(multi, nullptr, 0, wait_ms, nullptr);
        }
        slow_past(since);  // the last wait counts too
    }

    // Checks the low-speed window once a whole window of waiting for the body has
    // passed; `since` is when this wait began.
    bool slow_past(Clock::time_point& since) {
        // No window runs before the head or after the end, so connect and header time never count.
        // With low_bytes 100 and low_time 10 s, a window closing at 10.2 s with 900 bytes falls
        // short of 1020 and ends the transfer; with 1100 bytes, both counters restart.
        if (low_time.count() <= 0 || !head_done || done) return false;
        const auto now = Clock::now();
        window_waited += now - since;
        since = now;
        if (window_waited < low_time) return false;
        const auto seconds = std::chrono::duration<double>(window_waited).count();
        if (double(window_got) < double(low_bytes) * seconds) {
            too_slow = done = true;
            return true;
        }
        window_waited = {};
        window_got = 0;
        return false;
    }

    // Low-speed and stall failures come first in their own words, because result stays CURLE_OK
    // for them. Otherwise the text is libcurl's, with errbuf added when it says more.
    std::string failure() const {
        if (too_slow)
            return "Operation too slow: less than " + std::to_string(low_bytes) + " bytes per second for " +
                   duration_text(low_time);
        if (stalled) return "Timeout was reached: no data received for " + duration_text(read_limit);
        std::string t = curl_easy_strerror(result);
        if (errbuf[0] && t != errbuf) t += ": " + std::string(errbuf);
        return t;
    }
};

Response::Response() = default;
Response::~Response() = default;
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::Response(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// An empty or moved-from Response reports status 0, no headers and an empty address.
int Response::status() const { return impl_ ? impl_->status : 0; }

const Headers& Response::headers() const {
    static const Headers none;
    return impl_ ? impl_->headers : none;
}

// The first header with that name wins, and names are compared without regard to ASCII case.
std::optional<std::string> Response::header(std::string_view name) const {
    for (const auto& [k, v] : headers())
        if (iequals(k, name)) return v;
    return std::nullopt;
}

const std::string& Response::url() const {
    static const std::string none;
    return impl_ ? impl_->url : none;
}

// Buffered bytes are handed out before any failure, so a broken transfer still yields what arrived
// and reports its error only once pending is empty. A return of 0 means a clean end, or a cap of
// 0.
std::expected<std::size_t, std::string> Response::read(char* buf, std::size_t cap) {
    if (!impl_ || cap == 0) return 0;
    auto& s = *impl_;
    if (s.unread() == 0 && !s.done) s.pump([&] { return s.unread() > 0; });
    if (s.unread() > 0) {
        std::size_t n = std::min(cap, s.unread());
        std::memcpy(buf, s.pending.data() + s.pending_off, n);
        s.pending_off += n;
        return n;
    }
    if (s.stalled || s.too_slow || s.result != CURLE_OK) return std::unexpected(s.failure());
    return 0;
}

std::expected<std::string, std::string> Response::read_all(std::size_t limit) {
    std::string out;
    std::string buf(CHUNK, '\0');
    for (;;) {
        // Never asks for more than limit + 1 bytes in total: with a limit of 10, an eleventh byte
        // is enough to refuse the answer.
        const std::size_t want = std::min(buf.size(), limit + 1 - out.size());
        ORVEX_TRY(n, read(buf.data(), want));
        if (*n == 0) return out;
        out.append(buf.data(), *n);
        if (out.size() > limit) return std::unexpected("the answer is " + files::size_text(limit));
    }
}

namespace {

std::expected<std::unique_ptr<Response::Impl>, std::string> start(const Agent& agent, const Request& req,
                                                                  bool https_only) {
    auto s = std::make_unique<Response::Impl>();
    s->url = req.url;
    s->read_limit = agent.read;
    s->low_bytes = agent.low_speed_bytes;
    s->low_time = agent.low_speed_time;
    s->multi = curl_multi_init();
    s->easy = curl_easy_init();
    if (!s->multi || !s->easy) return std::unexpected("the HTTP client could not be set up");
    CURL* e = s->easy;
    curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s->errbuf);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // get follows redirects itself, so that each hop can be checked for its scheme and stripped of
    // credentials.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // libcurl itself refuses other schemes, and it refuses plain http when the chain started on
    // https.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, https_only ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, long(CHUNK));
    // Proxy CONNECT answers are kept out of on_header, so they cannot be taken for the server's
    // head.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // A limit of zero leaves that timeout at libcurl's own setting.
    if (agent.connect.count() > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(agent.connect.count()));
    if (agent.total.count() > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(agent.total.count()));
    if (!agent.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, agent.ca_file.c_str());
    if (!req.user_agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, req.user_agent.c_str());
    for (const auto& [k, v] : req.headers) {
        std::string line = k + ": " + v;
        s->list = curl_slist_append(s->list, line.c_str());
    }
    // No "Expect" or "Accept" of libcurl's own beyond what the caller sets.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, s->list);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Response::Impl::on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, s.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Response::Impl::on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, s.get());
    curl_multi_add_handle(s->multi, e);
    auto* raw = s.get();
    // Blocks only until the final head is complete; the body is left for Response::read to pull.
    raw->pump([raw] { return raw->head_done; });
    // A transfer that ended cleanly without the closing blank line still counts as an answer,
    // provided a status line was parsed.
    if (!raw->head_done) {
        if (raw->stalled || raw->result != CURLE_OK) return std::unexpected(raw->failure());
        // Ended cleanly without a complete head: treat what we have as the answer.
        if (raw->status == 0) return std::unexpected("the server sent no answer");
        raw->head_done = true;
    }
    return s;
}

}  // namespace

std::expected<Response, std::string> get(const Agent& agent, Request request) {
    global_init();
    // Started over https, every hop stays on https: a plain hop would hand an
    // attacker on the network what the first address protects.
    const bool https_only = is_https(request.url);
    // The overall limit spans every hop of the redirects, not each hop afresh.
    const auto deadline = Clock::now() + agent.total;
    // Each hop gets a copy of the agent whose total is the time left. The 1 ms floor keeps a spent
    // deadline from becoming 0, which start would treat as no limit.
    Agent hop = agent;
    for (int redirects = 0;; ++redirects) {
        if (agent.total.count() > 0)
            hop.total = std::max(std::chrono::milliseconds(1),
                                 std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        ORVEX_TRY(impl, start(hop, request, https_only));
        Response r(std::move(*impl));
        // A redirect status that comes without a Location header is returned as the answer itself.
        auto location = r.header("Location");
        if (!is_redirect(r.status()) || !location) return r;
        // redirects counts the hops already followed, so with max_redirects at 2, the third
        // redirect answer is refused.
        if (redirects >= agent.max_redirects)
            return std::unexpected("Number of redirects hit maximum amount: more than " +
                                   std::to_string(agent.max_redirects) + " redirects");
        // A relative location resolves against the current hop's address, not the first one.
        auto next = resolve(request.url, *location);
        if (!next) return std::unexpected("the server redirected to an address that cannot be used: " + *location);
        if (https_only && !is_https(*next))
            return std::unexpected("the server redirected from https to an address without it: " + *next);
        request.url = *next;
        // The credentials were meant for the first address only.
        std::erase_if(request.headers, [](const auto& h) { return iequals(h.first, "Authorization"); });
    }
}

// Each outer pass fills the whole buffer before hashing and writing it, so every piece is 65536
// bytes except the last. want never goes past most + 1 minus what is already in, so with most at
// 10, an 11-byte body is refused after reading exactly 11. Read errors, oversize bodies and write
// failures map to network, too_large and disk.
std::expected<Saved, SaveError> save(Response& response, int fd, std::uint64_t most, const Piece& piece) {
    digest::Sha256 sha;
    std::vector<char> buf(CHUNK);
    std::uint64_t total = 0;
    for (bool ended = false; !ended;) {
        // Whole pieces, never more than one byte past the most: that byte is
        // enough to refuse.
        std::size_t have = 0;
        while (have < buf.size()) {
            const auto want = std::size_t(std::min<std::uint64_t>(buf.size() - have, most + 1 - total - have));
            auto n = response.read(buf.data() + have, want);
            if (!n) return std::unexpected(SaveError{SaveError::Kind::network, n.error()});
            if (*n == 0) {
                ended = true;
                break;
            }
            have += *n;
            if (total + have > most) return std::unexpected(SaveError{SaveError::Kind::too_large, {}});
        }
        // The body ended with nothing new in this pass. A pass that ended with bytes still in hand
        // writes them first.
        if (have == 0) break;
        total += have;
        sha.update(buf.data(), have);
        if (auto w = files::write_all(fd, std::string_view(buf.data(), have)); !w)
            return std::unexpected(SaveError{SaveError::Kind::disk, w.error()});
        if (piece) piece(have);
    }
    // The data is flushed to storage before the digest is reported, so a caller that commits the
    // file commits exactly what was hashed.
    if (::fsync(fd) != 0) return std::unexpected(SaveError{SaveError::Kind::disk, files::os_error(errno)});
    return Saved{total, digest::hex(sha.finish())};
}

std::expected<Saved, SaveError> save_file(Response& response, const std::filesystem::path& path, std::uint64_t most,
                                          const Check& check, unsigned mode) {
    // The body goes to a fresh AtomicFile, and commit comes only after every byte is written and
    // check has accepted the result. A failed or refused download therefore never reaches commit.
    auto file = files::AtomicFile::create(path, mode);
    if (!file) return std::unexpected(SaveError{SaveError::Kind::disk, std::move(file).error()});
    ORVEX_TRY(saved, save(response, file->fd(), most));
    if (check)
        if (auto ok = check(*saved); !ok) return std::unexpected(SaveError{SaveError::Kind::refused, ok.error()});
    if (auto done = file->commit(); !done) return std::unexpected(SaveError{SaveError::Kind::disk, done.error()});
    return saved;
}

std::optional<std::string> origin(std::string_view url) {
    global_init();
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<std::string> out;
    std::string s(url);
    if (curl_url_set(u, CURLUPART_URL, s.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* port = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK &&
            (iequals(scheme, "http") || iequals(scheme, "https"))) {
            std::string o = std::string(scheme) + "://" + host + ":" + port;
            for (auto& c : o)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            out = o;
        }
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return out;
}

}  // namespace orvex::releases::http
