// Serving the embedded page: lookup with fallbacks, brotli decoding on every
// request, content types and the document's completed security policy.
#include <algorithm>
#include <array>

#include <brotli/decode.h>

#include "asset_table.hpp"
#include "orvex/text.hpp"

namespace orvex::config::assets {
namespace detail {

// Decodes in 16 KiB chunks, appending whatever each call produced. The loop continues only while
// the decoder reports a full output buffer, so a stream that stops early ends with a
// needs-more-input result, which the check below refuses.
std::optional<std::string> decode(std::span<const std::uint8_t> stream) {
    BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!st) return std::nullopt;
    std::string out;
    std::size_t avail_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::array<std::uint8_t, 16384> buf;
    BrotliDecoderResult r;
    do {
        std::size_t avail_out = buf.size();
        std::uint8_t* next_out = buf.data();
        r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buf.data()), buf.size() - avail_out);
    } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // The instance is destroyed before the result check, so neither return path leaks it.
    BrotliDecoderDestroyInstance(st);
    // A table entry is exactly one stream: anything left over means damage too.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    return out;
}

static const Entry* find(const Table& t, std::string_view key) {
    // Binary search over keys that must stay sorted in byte order; with an unsorted table, keys
    // that are present could be reported absent.
    auto it = std::lower_bound(t.entries.begin(), t.entries.end(), key,
                               [](const Entry& e, std::string_view k) { return e.key < k; });
    // lower_bound lands on the first key not below the one asked for, so an exact match is still
    // required: asking for "/a" when only "/a.html" exists lands on "/a.html" and gives nullptr.
    if (it == t.entries.end() || it->key != key) return nullptr;
    return &*it;
}

std::optional<std::string> get(const Table& t, std::string_view key) {
    const Entry* e = find(t, key);
    if (!e) return std::nullopt;
    // Nothing is cached; every call decodes the stream anew.
    return decode({e->data, e->size});
}

std::vector<Hash> hashes(const Table& t, std::string_view key) {
    // Global hashes come first, then those of every document entry whose key matches, in table
    // order. An unknown key gets only the globals.
    std::vector<Hash> out(t.global.begin(), t.global.end());
    for (const auto& d : t.documents)
        if (d.key == key) out.insert(out.end(), d.hashes.begin(), d.hashes.end());
    return out;
}

namespace {

struct Directive {
    std::string name;
    std::vector<std::string> sources;
};

bool is_policy_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Splits on the five policy whitespace characters; runs of them and leading or trailing ones
// produce no empty words.
std::vector<std::string> split_words(std::string_view s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_policy_space(s[i])) ++i;
        std::size_t start = i;
        while (i < s.size() && !is_policy_space(s[i])) ++i;
        if (i > start) out.emplace_back(s.substr(start, i - start));
    }
    return out;
}

// Each ';'-separated part becomes one directive, with its first word as the name and the remaining
// words as its sources. Empty parts, as in "a;;b" or after a trailing ';', are dropped.
std::vector<Directive> parse_policy(std::string_view text) {
    std::vector<Directive> out;
    while (!text.empty()) {
        std::size_t semi = text.find(';');
        auto words = split_words(text.substr(0, semi));
        if (!words.empty()) {
            Directive d{words.front(), {}};
            d.sources.assign(words.begin() + 1, words.end());
            out.push_back(std::move(d));
        }
        if (semi == std::string_view::npos) break;
        text.remove_prefix(semi + 1);
    }
    return out;
}

// With nothing to add, the policy is left unchanged, so no empty directive is created. Otherwise
// the first directive with that name is used, or a new one is appended at the end. 'self' is
// ensured before the hashes, and sources already present are not repeated.
void add_hashes(std::vector<Directive>& policy, std::string_view name, const std::vector<std::string_view>& add) {
    if (add.empty()) return;
    auto it = std::find_if(policy.begin(), policy.end(), [&](const Directive& d) { return d.name == name; });
    if (it == policy.end()) {
        policy.push_back({std::string(name), {}});
        it = policy.end() - 1;
    }
    auto has = [&](std::string_view s) {
        return std::find(it->sources.begin(), it->sources.end(), s) != it->sources.end();
    };
    if (!has("'self'")) it->sources.emplace_back("'self'");
    for (auto h : add)
        if (!has(h)) it->sources.emplace_back(h);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded, so "a%2Fb" becomes "a/b"; in "%zz" the
        // '%' is kept as a plain byte.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Only the text side is lowered, so the prefix must already be lower case; "<!DOCTYPE HTML"
// matches "<!doctype html".
bool starts_with_icase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

// Example: configured "default-src 'self'; style-src 'self' 'unsafe-inline'" with one global
// script hash H gives "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' H".
// script-src is new, so it goes last, with 'self' first.
std::string complete_policy(const Table& t, std::string_view configured, std::string_view served_key) {
    auto policy = parse_policy(configured);
    std::vector<std::string_view> scripts, styles;
    for (const auto& h : hashes(t, served_key)) (h.kind == HashKind::script ? scripts : styles).push_back(h.source);
    add_hashes(policy, "script-src", scripts);
    add_hashes(policy, "style-src", styles);
    std::string out;
    // Rebuilt with "; " between directives and single spaces between sources, so the configured
    // spacing is not kept.
    for (const auto& d : policy) {
        if (!out.empty()) out += "; ";
        out += d.name;
        for (const auto& s : d.sources) out += ' ' + s;
    }
    return out;
}

std::string_view sniff(std::string_view b) {
    // A body shorter than a signature fails that check, because substr stops at the end of the
    // body.
    auto starts = [&](std::string_view sig) { return b.substr(0, sig.size()) == sig; };
    if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
    if (starts("wOF2")) return "font/woff2";
    if (starts("wOFF")) return "font/woff";
    if (starts("\xff\xd8\xff")) return "image/jpeg";
    if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
    if (b.size() >= 12 && starts("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
    // The length is given explicitly because the signature starts with NUL bytes, which a plain
    // literal would cut off.
    if (starts(std::string_view("\0\0\1\0", 4))) return "image/x-icon";
    if (starts(std::string_view("\0asm", 4))) return "application/wasm";
    // Documents are recognised by their opening tag, so a page served in place of a
    // missing picture still goes out as HTML.
    std::string_view rest = b;
    // A UTF-8 byte order mark and leading policy whitespace are skipped before the tag test.
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
    while (!rest.empty() && is_policy_space(rest.front())) rest.remove_prefix(1);
    if (starts_with_icase(rest, "<!doctype html") || starts_with_icase(rest, "<html")) return "text/html";
    return {};
}

std::string_view by_extension(std::string_view path) {
    // Only the last path segment counts, so a dot in a folder name, as in "v1.2/readme", gives no
    // extension.
    std::string_view name =
        path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
    auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return {};
    // Lowercased, so "LOGO.PNG" maps to image/png. Only the part after the last dot is used, so
    // "x.tar.gz" looks up "gz" and finds nothing.
    std::string ext = text::ascii_lower(name.substr(dot + 1));
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {"html", "text/html"},        {"htm", "text/html"},        {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"css", "text/css"},         {"json", "application/json"},
        {"png", "image/png"},         {"svg", "image/svg+xml"},    {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},        {"webp", "image/webp"},
        {"ico", "image/x-icon"},      {"woff", "font/woff"},       {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},          {"otf", "font/otf"},         {"txt", "text/plain"},
        {"wasm", "application/wasm"}, {"map", "application/json"},
    };
    for (auto [e, type] : types)
        if (e == ext) return type;
    return {};
}

Response serve(const Table& t, std::string_view request_path, std::string_view configured_policy) {
    std::string_view raw = request_path;
    // One trailing slash is dropped, then the path is percent-decoded and made valid UTF-8. An
    // empty result means the root and serves index.html.
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = text::utf8_lossy(percent_decode(raw));
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    // Tried in order. "/docs/" becomes "docs" and looks up "/docs", "/docs.html",
    // "/docs/index.html" and finally "/index.html", so any unknown path falls back to the main
    // document.
    const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
    for (const auto& c : candidates) {
        std::string key = c.starts_with('/') ? c : "/" + c;
        auto bytes = get(t, key);
        if (!bytes) continue;
        Response r;
        std::string_view type = sniff(*bytes);
        // The type comes from the bytes first, then from the extension of the requested path (not
        // of the matched key), and is text/html when both give nothing.
        if (type.empty()) type = by_extension(path);
        r.content_type = type.empty() ? "text/html" : std::string(type);
        // Only .html keys get a policy, and only when one is configured; the hashes used are those
        // of the key actually served.
        if (key.ends_with(".html") && !configured_policy.empty()) r.csp = complete_policy(t, configured_policy, key);
        r.body = std::move(*bytes);
        return r;
    }
    // Reached only when even "/index.html" is missing or fails to decode.
    Response r;
    r.status = 500;
    r.content_type = "text/plain";
    r.body = "failed to load the page: no page file answers \"" + path + "\"";
    return r;
}

}  // namespace detail

// This and the calls below bind the detail functions to the table linked into the program.
std::optional<std::string> get(std::string_view key) { return detail::get(detail::builtin(), key); }

std::vector<std::string> hashes(std::string_view key) {
    std::vector<std::string> out;
    // Copies each hash's source text and drops its kind.
    for (const auto& h : detail::hashes(detail::builtin(), key)) out.emplace_back(h.source);
    return out;
}

std::vector<std::string> keys() {
    std::vector<std::string> out;
    // Keys come out in the table's sorted order.
    for (const auto& e : detail::builtin().entries) out.emplace_back(e.key);
    return out;
}

Response serve(std::string_view request_path, const Context& ctx) {
    return detail::serve(detail::builtin(), request_path, ctx.csp);
}

std::string complete_policy(std::string_view configured, std::string_view served_key) {
    return detail::complete_policy(detail::builtin(), configured, served_key);
}

}  // namespace orvex::config::assets
