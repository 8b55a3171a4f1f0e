/*
 * Fetches release files through the REST API when the public download host answers with a 5xx
 * status. download and get try the normal request first, and on such a failure they call via_api.
 * via_api either fetches the asset's API address directly, or looks the release up by tag, streams
 * its JSON through ApiReleaseStream to find the asset by name, and fetches that asset. Every API
 * call goes through api_get, which updates the client's remaining-request count from each answer
 * and refuses to send while that count is 0 to 10.
 */
#include "releases/fallback.hpp"

#include <charconv>

#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/json.hpp"
#include "orvex/text.hpp"

namespace orvex::releases::fallback {

namespace {

// Returned by api_get without sending anything when the noted remaining count is 0 to 10; REFUSED
// is returned for a 403 or 429 answer.
const char* FEW_LEFT = "GitHub is not answering and its API has few requests left this hour; try again later";
const char* REFUSED = "GitHub is not answering and its API refused (the hour's requests are used up); try again later";

// The API address of a file is on the REST API, not somewhere that merely starts alike.
bool under_api(const http::Client& client, std::string_view address) {
    const std::string base = client.hosts().api + "/";
    return address.starts_with(base);
}

struct ApiAsset {
    std::string name;
    std::string url;
};

// Reads the REST API's answer for one release as it arrives and keeps only the name
// and the address of each asset, so release notes and other keys of any size pass
// through without being held. Structure and scalars are checked as the strict reader
// checks them, with its wording ("... at line L column C"); the body stops being
// read one byte past `limit`.
class ApiReleaseStream {
public:
    // The response is held by reference, so it must outlive the stream; limit is the most body
    // bytes taken before reading stops with a size error.
    ApiReleaseStream(http::Response& response, std::size_t limit) : response_(response), limit_(limit) {}

    // The checks run in order, so a read or syntax error outranks a record misfit, and any byte
    // but whitespace after the release is refused.
    std::expected<std::vector<ApiAsset>, std::string> run() {
        std::vector<ApiAsset> assets;
        if (!top(assets)) return std::unexpected(std::move(error_));
        skip_ws();
        if (peek() >= 0) return std::unexpected(at_next("trailing characters"));
        // peek above can fail a read and return -1 without a message, so an error it left is
        // reported here.
        if (!error_.empty()) return std::unexpected(std::move(error_));
        // Like the reader, the whole text must be JSON before its record is judged.
        if (!record_error_.empty()) return std::unexpected(std::move(record_error_));
        return assets;
    }

private:
    // Nesting deeper than this many arrays and objects fails with "recursion limit exceeded"; the
    // release itself counts as depth 1.
    static constexpr int max_depth = 127;
    // A kept text (a key, a name, an address) longer than this is not a real one.
    static constexpr std::size_t max_kept = 64 << 10;

    http::Response& response_;
    std::size_t limit_;
    // buf_ holds the current chunk of up to 64 KiB and pos_ indexes its next byte; consumed_
    // counts bytes taken across all chunks and is compared with limit_.
    std::string buf_;
    std::size_t pos_ = 0;
    std::uint64_t consumed_ = 0;
    // Set after a zero-byte read or when the size limit is passed; peek then returns -1 without
    // reading again.
    bool ended_ = false;
    // Position of the last byte taken: a newline starts a new line at column 0, so the first byte
    // of a line is column 1.
    std::uint32_t line_ = 1, column_ = 0;
    std::string error_;         // the text is not JSON, or cannot be read
    std::string record_error_;  // the first value that does not fit the record
    json::Position key_end_;    // just after the last object key read

    // A value that does not fit; reading goes on to check the rest of the text.
    bool misfit(std::string message, json::Position p) {
        // Only the first misfit is kept; returning true lets the caller go on checking the rest of
        // the text for syntax errors.
        if (record_error_.empty()) record_error_ = json::at(message, p);
        return true;
    }
    bool fits() const { return record_error_.empty(); }

    // The next byte without taking it; -1 at the end of the body or after an error.
    int peek() {
        // The chunk is used up: refill it with one read of up to 64 KiB, reusing the buffer.
        if (pos_ == buf_.size()) {
            if (ended_ || !error_.empty()) return -1;
            buf_.resize(64 << 10);
            pos_ = 0;
            auto n = response_.read(buf_.data(), buf_.size());
            if (!n) {
                buf_.clear();
                error_ = n.error();
                return -1;
            }
            // Shrink to what was read before testing for zero, so an empty read leaves an empty
            // buffer with pos_ equal to its size.
            buf_.resize(*n);
            if (*n == 0) {
                ended_ = true;
                return -1;
            }
        }
        // Cast through unsigned char so bytes 0x80 and above stay positive and are never taken for
        // the -1 end mark.
        return static_cast<unsigned char>(buf_[pos_]);
    }
    int get() {
        int c = peek();
        if (c < 0) return c;
        ++pos_;
        // The limit counts bytes taken: with a limit of 10, the eleventh get sets the size error,
        // clears the buffer and ends the stream.
        if (++consumed_ > limit_) {
            error_ = "the answer is " + files::size_text(limit_);
            buf_.clear();
            pos_ = 0;
            ended_ = true;
            return -1;
        }
        if (c == '\n') {
            ++line_;
            column_ = 0;
        } else {
            ++column_;
        }
        return c;
    }
    json::Position here() const { return {line_, column_}; }
    // The error at the byte just taken; a failed read or the size limit wins.
    bool fail(std::string_view message) {
        // Keeps the first error, so later syntax messages never replace it.
        if (error_.empty()) error_ = json::at(message, here());
        return false;
    }
    // The error at the byte about to be read.
    std::string at_next(std::string_view message) {
        if (!error_.empty()) return error_;
        // At the end of the text the place is its end, as the reader gives it.
        const bool end = peek() < 0;
        if (!error_.empty()) return error_;
        return json::at(message, {line_, end ? column_ : column_ + 1});
    }
    bool failp(std::string_view message) {
        // at_next returns any error already set, so this never overwrites a read or size error
        // with a syntax one.
        error_ = at_next(message);
        return false;
    }
    void skip_ws() {
        for (int c = peek(); c == ' ' || c == '\t' || c == '\r' || c == '\n'; c = peek()) get();
    }

    // The value about to be read is not `expected`: it is read (and checked) and
    // noted in the reader's words, "invalid type: integer `5`, expected a string".
    bool wrong_type(std::string_view expected, int depth) {
        skip_ws();
        const int c = peek();
        // Captured before the bracket is taken, so a container's misfit points at the byte before
        // it, while a scalar's points at its last byte.
        const json::Position start = here();
        if (c == '{' || c == '[') {
            if (!skip(depth)) return false;
            return misfit(
                "invalid type: " + std::string(c == '{' ? "map" : "sequence") + ", expected " + std::string(expected),
                start);
        }
        json::Value v;
        if (c == '"') {
            get();
            v.type = json::Type::string;
            if (!string(&v.text)) return false;
        } else {
            std::string raw;
            // scalar keeps at most 64 bytes of a number, and json::parse turns that text into a
            // value for json::describe.
            if (!scalar(raw)) return false;
            auto parsed = json::parse(raw);
            if (!parsed) return fail("expected value");
            v = std::move(*parsed);
        }
        return misfit("invalid type: " + json::describe(v) + ", expected " + std::string(expected), here());
    }

    bool literal(std::string_view word) {
        for (char want : word) {
            int c = get();
            // Example: "tru" then the end of the body fails with the EOF message; "trx" fails with
            // "expected ident" at the x.
            if (c < 0) return fail("EOF while parsing a value");
            if (c != want) return fail("expected ident");
        }
        return true;
    }

    // Takes one byte into `raw` (kept short: a number of any length is checked, not held).
    void take(std::string* raw) {
        const int c = get();
        if (raw && c >= 0 && raw->size() < 64) *raw += char(c);
    }

    bool digits(std::string* raw) {
        int c = peek();
        // At least one digit is required; at the end of the body get is called first so the EOF
        // message lands at the last byte, otherwise the offending byte is reported as the next
        // one.
        if (c < '0' || c > '9') return c < 0 ? (get(), fail("EOF while parsing a value")) : failp("invalid number");
        while (peek() >= '0' && peek() <= '9') take(raw);
        return true;
    }

    bool number(std::string* raw = nullptr) {
        if (peek() == '-') take(raw);
        int c = peek();
        // A leading zero may not be followed by a digit: "0" and "0.5" pass, "01" fails with
        // "invalid number".
        if (c == '0') {
            take(raw);
            if (peek() >= '0' && peek() <= '9') return failp("invalid number");
        } else if (!digits(raw)) {
            return false;
        }
        // A fraction and an exponent each need at least one digit: "1.", "1e" and "1e+" all fail
        // in digits.
        if (peek() == '.') {
            take(raw);
            if (!digits(raw)) return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            take(raw);
            if (peek() == '+' || peek() == '-') take(raw);
            if (!digits(raw)) return false;
        }
        return true;
    }

    // A literal or a number, its text kept in `raw`.
    bool scalar(std::string& raw) {
        const int c = peek();
        bool ok;
        if (c == 't')
            ok = literal("true"), raw = "true";
        else if (c == 'f')
            ok = literal("false"), raw = "false";
        else if (c == 'n')
            ok = literal("null"), raw = "null";
        else if (c == '-' || (c >= '0' && c <= '9'))
            ok = number(&raw);
        else
            return failp(c < 0 ? "EOF while parsing a value" : "expected value");
        return ok;
    }

    static void append_utf8(std::string& out, std::uint32_t cp) {
        // UTF-8 by code point range: one byte below 0x80, two below 0x800, three below 0x10000,
        // four above. Example: 0xE9 becomes 0xC3 0xA9.
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | cp >> 6);
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | cp >> 12);
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | cp >> 18);
            out += char(0x80 | (cp >> 12 & 0x3F));
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }

    bool hex4(std::uint32_t& v) {
        v = 0;
        for (int k = 0; k < 4; ++k) {
            int c = get();
            if (c < 0) return fail("EOF while parsing a string");
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) return fail("invalid escape");
            v = v * 16 + std::uint32_t(d);
        }
        return true;
    }

    // A string after its opening quote. With `out`, its text is kept (at most
    // max_kept bytes); without, it is only checked.
    bool string(std::string* out) {
        std::string kept;
        bool too_long = false;
        // Appends only when the caller wants the text; past max_kept the text is dropped and
        // flagged, but the string is still read to its closing quote.
        auto keep = [&](auto&&... parts) {
            if (!out) return;
            (kept.append(parts), ...);
            if (kept.size() > max_kept) too_long = true, kept.clear();
        };
        for (;;) {
            int c = get();
            if (c < 0) return fail("EOF while parsing a string");
            if (c == '"') break;
            if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                if (out && !too_long) keep(std::string(1, char(c)));
                continue;
            }
            c = get();
            if (c < 0) return fail("EOF while parsing a string");
            std::string one;
            switch (c) {
                case '"': one = "\""; break;
                case '\\': one = "\\"; break;
                case '/': one = "/"; break;
                case 'b': one = "\b"; break;
                case 'f': one = "\f"; break;
                case 'n': one = "\n"; break;
                case 'r': one = "\r"; break;
                case 't': one = "\t"; break;
                case 'u': {
                    std::uint32_t n = 0;
                    if (!hex4(n)) return false;
                    if (n >= 0xDC00 && n <= 0xDFFF) return fail("lone leading surrogate in hex escape");
                    if (n >= 0xD800 && n <= 0xDBFF) {
                        if (get() != '\\') return fail("unexpected end of hex escape");
                        if (get() != 'u') return fail("unexpected end of hex escape");
                        std::uint32_t n2 = 0;
                        if (!hex4(n2)) return false;
                        if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
                        n = 0x10000 + ((n - 0xD800) << 10) + (n2 - 0xDC00);
                    }
                    append_utf8(one, n);
                    break;
                }
                default: return fail("invalid escape");
            }
            if (out && !too_long) keep(one);
        }
        // Skipped strings are only checked for syntax; the size and UTF-8 checks below apply to
        // kept text only.
        if (!out) return true;
        if (too_long) return fail("a text of the release is too long");
        // Unescaped bytes are copied as they are, so invalid UTF-8 in the body is caught here on
        // the decoded text.
        if (!text::is_utf8(kept)) return fail("invalid unicode code point");
        *out = std::move(kept);
        return true;
    }

    // Any value, checked and dropped.
    bool skip(int depth) {
        skip_ws();
        int c = peek();
        if (c < 0) return failp("EOF while parsing a value");
        switch (c) {
            case '"': get(); return string(nullptr);
            case 't': return literal("true");
            case 'f': return literal("false");
            case 'n': return literal("null");
            case '[':
            case '{': {
                // The depth test comes before the bracket is taken, so the error points at the
                // bracket itself.
                if (depth + 1 > max_depth) return failp("recursion limit exceeded");
                get();
                const bool object = c == '{';
                return list(
                    object, [&](const std::string*) { return skip(depth + 1); }, depth + 1);
            }
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number();
                return failp("expected value");
        }
    }

    // The members of an array or object after its opening bracket; `each` reads one
    // value and gets the key of an object member.
    template <class Each>
    bool list(bool object, Each&& each, int) {
        const char close = object ? '}' : ']';
        skip_ws();
        if (peek() == close) {
            get();
            return true;
        }
        for (;;) {
            std::string key;
            if (object) {
                skip_ws();
                int c = peek();
                if (c < 0) return failp("EOF while parsing an object");
                if (c != '"') return failp("key must be a string");
                get();
                if (!string(&key)) return false;
                key_end_ = here();
                skip_ws();
                c = peek();
                if (c < 0) return failp("EOF while parsing an object");
                if (c != ':') return failp("expected `:`");
                get();
            }
            // each gets the key for an object member and nullptr for an array element; a false
            // return stops the whole read.
            if (!each(object ? &key : nullptr)) return false;
            skip_ws();
            int c = peek();
            if (c < 0) return failp(object ? "EOF while parsing an object" : "EOF while parsing a list");
            get();
            if (c == close) return true;
            if (c != ',') return fail(object ? "expected `,` or `}`" : "expected `,` or `]`");
            skip_ws();
            // A comma must be followed by another member: [1,] and {"a":1,} fail here.
            if (peek() == close) return failp("trailing comma");
        }
    }

    // A value that must be a string, kept.
    bool text_value(std::string& out, int depth) {
        skip_ws();
        const int c = peek();
        if (c < 0) return failp("EOF while parsing a value");
        // After the first misfit the value is only skipped, so a later wrong type adds no message.
        if (c != '"' || !fits()) return fits() ? wrong_type("a string", depth) : skip(depth);
        get();
        return string(&out);
    }

    // One asset: an object with "name" and "url", or the array [name, url].
    bool asset(std::vector<ApiAsset>& assets, int depth) {
        skip_ws();
        const int c = peek();
        if (c < 0) return failp("EOF while parsing a value");
        // A non-container is described as a wrong type only while nothing has misfit yet;
        // otherwise it is skipped.
        if ((c != '{' && c != '[') || !fits()) return fits() ? wrong_type("struct ApiAsset", depth) : skip(depth);
        if (depth + 1 > max_depth) return failp("recursion limit exceeded");
        get();
        ApiAsset a;
        bool has_name = false, has_url = false;
        std::size_t n = 0;
        const bool ok = list(
            c == '{',
            [&](const std::string* key) {
                // Array form: element 1 is the name, element 2 the url, and further elements are
                // checked and dropped while n keeps counting them.
                if (!key) {
                    ++n;
                    if (n == 1) return has_name = true, text_value(a.name, depth + 1);
                    if (n == 2) return has_url = true, text_value(a.url, depth + 1);
                    return skip(depth + 1);
                }
                // Other keys are skipped; a repeated name or url is noted as a duplicate at its
                // key, and the later value is still read into the asset.
                if (*key != "name" && *key != "url") return skip(depth + 1);
                bool& seen = *key == "name" ? has_name : has_url;
                if (seen) misfit("duplicate field `" + *key + "`", key_end_);
                seen = true;
                return text_value(*key == "name" ? a.name : a.url, depth + 1);
            },
            depth + 1);
        if (!ok) return false;
        // The array form needs exactly two elements: ["a"] gives "invalid length 1", ["a","b","c"]
        // gives "invalid length 3".
        if (c == '[' && n != 2)
            return misfit("invalid length " + std::to_string(n) + ", expected struct ApiAsset with 2 elements", here());
        // These misfits are placed at the closing bracket, the last byte taken.
        if (!has_name) return misfit("missing field `name`", here());
        if (!has_url) return misfit("missing field `url`", here());
        // An asset is added only while nothing has misfit, so once one is noted the list stops
        // growing and run returns the misfit instead.
        if (fits()) assets.push_back(std::move(a));
        return true;
    }

    // The asset list: a sequence of assets.
    bool asset_list(std::vector<ApiAsset>& assets, int depth) {
        skip_ws();
        const int c = peek();
        if (c < 0) return failp("EOF while parsing a value");
        if (c != '[' || !fits()) return fits() ? wrong_type("a sequence", depth) : skip(depth);
        if (depth + 1 > max_depth) return failp("recursion limit exceeded");
        get();
        return list(
            false, [&](const std::string*) { return asset(assets, depth + 1); }, depth + 1);
    }

    // The release: an object whose "assets" is read, or the array [assets].
    bool top(std::vector<ApiAsset>& assets) {
        skip_ws();
        const int c = peek();
        if (c < 0) return failp("EOF while parsing a value");
        if (c != '{' && c != '[') return wrong_type("struct ApiRelease", 0);
        get();
        bool seen = false;
        std::size_t n = 0;
        const bool ok = list(
            c == '{',
            [&](const std::string* key) {
                // Array form: the first element is the asset list; any others are skipped but
                // counted.
                if (!key) return ++n == 1 ? asset_list(assets, 1) : skip(1);
                // Release notes and every other key are skipped as they stream past, so their size
                // only counts toward the byte limit.
                if (*key != "assets") return skip(1);
                if (seen) misfit("duplicate field `assets`", key_end_);
                seen = true;
                return asset_list(assets, 1);
            },
            1);
        if (!ok) return false;
        if (c == '[' && n > 1)
            return misfit("invalid length " + std::to_string(n) + ", expected struct ApiRelease with 1 elements",
                          here());
        // An object without "assets" is not an error: the list stays empty and the caller finds no
        // matching file.
        return true;
    }
};

}  // namespace

// Stores a count on the client only if the trimmed text is one signed decimal number that fits in
// 64 bits. Example: " +12 " stores 12; "12a" and "-" store nothing and the old count stays.
void note_limit_value(const http::Client& client, std::string_view value) {
    std::string t = text::trim(value);
    std::string_view s = t;
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return;
    for (char c : s)
        if (c < '0' || c > '9') return;
    // Parse with the sign so that INT64_MIN fits and INT64_MAX + 1 does not.
    std::string digits = (negative ? "-" : "") + std::string(s);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // from_chars reports out of range for 9223372036854775808, so an overflowing value is dropped
    // rather than clamped.
    if (ec != std::errc{} || p != digits.data() + digits.size()) return;
    client.note_api_requests_left(v);
}

void note_limit(const http::Client& client, const http::Response& response) {
    if (auto v = response.header("X-RateLimit-Remaining")) note_limit_value(client, *v);
}

std::expected<http::Response, std::string> api_get(const http::Client& client, const http::Agent& agent,
                                                   std::string_view address, std::string_view accept) {
    auto left = client.api_requests_left();
    // A negative noted count lets the request through; 0 to 10 refuses without sending.
    if (left >= 0 && left <= 10) return std::unexpected(FEW_LEFT);
    auto r = client.get(agent, {std::string(address), {{"Accept", std::string(accept)}}, std::string(USER_AGENT)});
    ORVEX_CHECK(r);
    // The count is noted before the status is judged, so even a refused answer updates it.
    note_limit(client, *r);
    int status = r->status();
    if (status < 400) return std::move(*r);
    if (status == 403 || status == 429) return std::unexpected(REFUSED);
    return std::unexpected("GitHub's API answered " + std::to_string(status));
}

std::optional<ReleaseUrl> parse_release_url(const http::Client& client, std::string_view address) {
    const std::string& web = client.hosts().web;
    std::string_view host = web;
    if (auto p = host.find("://"); p != std::string_view::npos) host.remove_prefix(p + 3);
    std::string_view rest;
    for (std::string_view scheme : {"https://", "http://"}) {
        std::string prefix = std::string(scheme) + std::string(host) + "/";
        if (address.starts_with(prefix)) {
            rest = address.substr(prefix.size());
            break;
        }
    }
    // A default string_view has a null data pointer, unlike the empty remainder of an address
    // equal to a prefix, so null means no prefix matched.
    if (rest.data() == nullptr) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    for (;;) {
        auto slash = rest.find('/', pos);
        parts.push_back(rest.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos));
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    // Exactly six segments are needed; a trailing slash adds an empty seventh and is refused.
    if (parts.size() != 6 || parts[2] != "releases" || parts[3] != "download") return std::nullopt;
    if (parts[0].empty() || parts[1].empty() || parts[4].empty() || parts[5].empty()) return std::nullopt;
    return ReleaseUrl{std::string(parts[0]) + "/" + std::string(parts[1]), std::string(parts[4]),
                      std::string(parts[5])};
}

std::expected<http::Response, std::string> via_api(const http::Client& client, const http::Agent& agent,
                                                   std::string_view public_address,
                                                   const std::optional<std::string>& api_address) {
    // An asset's own API address is used directly only when it lies under the API base; otherwise
    // the release is looked up by tag.
    if (api_address && under_api(client, *api_address))
        return api_get(client, agent, *api_address, "application/octet-stream");
    auto where = parse_release_url(client, public_address);
    if (!where) return std::unexpected("not a release file");
    ORVEX_TRY(rel, api_get(client, agent, client.hosts().api + "/repos/" + where->repo + "/releases/tags/" + where->tag,
                           "application/vnd.github+json"));
    // The release JSON is streamed with files::LIST_LIMIT as its byte limit, keeping only asset
    // names and addresses.
    ORVEX_TRY(assets, ApiReleaseStream(*rel, files::LIST_LIMIT).run());
    // The first asset whose name equals the file wins; the tag lookup has already spent one API
    // request.
    for (const auto& a : *assets)
        if (a.name == where->file) return api_get(client, agent, a.url, "application/octet-stream");
    return std::unexpected("the release " + where->tag + " has no " + where->file);
}

std::expected<std::string, std::string> download(const http::Client& client, const releases::Asset& asset,
                                                 const std::optional<std::string>& token,
                                                 const std::filesystem::path& dest,
                                                 const std::optional<std::string>& expected, const http::Agent& agent,
                                                 std::uint64_t limit) {
    // Any success or other failure of the normal download is returned as is; only an
    // unauthenticated attempt whose error starts with "the server answered 5" falls back to the
    // API.
    auto first = releases::download(client, asset, token, dest, expected, agent, limit);
    if (first) return *first;
    const std::string text = first.error().text();
    if (token && !token->empty()) return std::unexpected(text);
    if (!text.starts_with("the server answered 5")) return std::unexpected(text);

    // The API requests use a copy of the agent with total set to zero, leaving the caller's agent
    // untouched.
    http::Agent api_agent = agent;
    api_agent.total = std::chrono::milliseconds{0};
    auto r = via_api(client, api_agent, asset.browser_download_url, asset.url);
    if (!r) return std::unexpected(text + "; " + r.error());
    // The fallback body is saved with the same checksum and the byte cap most_bytes gives for this
    // asset and limit.
    auto saved = releases::save_body(*r, dest, expected, releases::most_bytes(asset, limit));
    if (saved) return *saved;
    if (saved.error().kind == releases::Error::Kind::Mismatch)
        return std::unexpected("the download does not match its checksum (expected " + *expected + ", got " +
                               saved.error().computed + ")");
    return std::unexpected(saved.error().text());
}

// A 5xx answer for a release-file address is retried through the API; other failures come back
// prefixed with the address.
std::expected<http::Response, std::string> get(const http::Client& client, const http::Agent& agent,
                                               std::string_view address) {
    auto r = client.get(agent, {std::string(address), {}, std::string(USER_AGENT)});
    if (!r) return std::unexpected(std::string(address) + ": " + r.error());
    int status = r->status();
    if (status < 400) return std::move(*r);
    std::string answered = "the server answered " + std::to_string(status);
    if (status >= 500 && parse_release_url(client, address)) {
        auto api = via_api(client, agent, address, std::nullopt);
        if (api) return std::move(*api);
        return std::unexpected(std::string(address) + ": " + answered + "; " + api.error());
    }
    return std::unexpected(std::string(address) + ": " + answered);
}

}  // namespace orvex::releases::fallback
