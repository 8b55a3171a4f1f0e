/*
 * Reads the mod manifest text into a Manifest and checks icon images. Manifest::parse splits the
 * text with lines(), cuts each line with split_line(), and hands the values of known keys to
 * Icon::parse, Link::parse or read_decimal. A line that has no "=", names an unknown key, or
 * carries an icon or link value that fails is kept verbatim in other_lines. Later lines overwrite
 * earlier ones for single-valued fields, while links accumulate. check_icon_png stands apart from
 * parsing and looks only at the first 24 bytes of an image, after its size limit.
 */
#include "modpack/manifest.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "orvex/cat.hpp"
#include "orvex/expected.hpp"
#include "orvex/text.hpp"

namespace orvex::modpack {

namespace {

using text::cat;

// substr clamps to the length of s, so a prefix longer than s simply compares unequal instead of
// throwing.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Decimal digits after an optional sign; nothing else. Overflow does not read.
template <class T>
std::optional<T> read_decimal(std::string_view s, bool allow_minus) {
    bool negative = false;
    // A leading '+' is always allowed and '-' only with allow_minus, so "-1" read as unsigned
    // fails at the digit check below.
    if (!s.empty() && (s[0] == '+' || (allow_minus && s[0] == '-'))) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // An empty string, a lone sign, inner blanks, dots or "0x" all fail here, e.g. "1.5", "- 5" or
    // "+".
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Parse the magnitude wide, then apply the sign, so INT32_MIN itself reads.
    std::uint64_t magnitude = 0;
    // Leading zeros read ("007" gives 7); a run of digits beyond 64 bits makes from_chars report
    // an error, which reads as none.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    if (negative) {
        // The negative limit is max+1: for int32 "-2147483648" gives magnitude 2147483648, which
        // passes and is negated as a 64-bit value before narrowing; "-0" gives 0.
        auto limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1;
        if (magnitude > limit) return std::nullopt;
        return static_cast<T>(-static_cast<std::int64_t>(magnitude));
    }
    // For uint16 "70000" exceeds 65535 and fails; for uint32 "4294967296" fails.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(magnitude);
}

std::expected<std::uint16_t, std::string> read_icon_number(std::string_view rest, std::string_view kind,
                                                           std::uint16_t maximum) {
    std::string trimmed = text::trim(rest);
    // Only a number that reads and lies in 1..maximum is accepted; the message quotes the trimmed
    // text, e.g. " 70000 " reports "item 70000 is not a number from 1 to 626".
    if (auto n = read_decimal<std::uint16_t>(trimmed, false); n && *n >= 1 && *n <= maximum) return *n;
    return std::unexpected(cat(kind, " ", trimmed, " is not a number from 1 to ", maximum));
}

bool ends_with_png(std::string_view path) {
    if (path.size() < 4) return false;
    // Compares the last four characters case-blind, so "icon.PNG" passes, and so does ".png" on
    // its own.
    return text::ascii_lower(path.substr(path.size() - 4)) == ".png";
}

bool holds_white_space(std::string_view s) {
    // Decodes to code points so that multi-byte blanks such as U+00A0 count, not only ASCII
    // spaces.
    for (char32_t c : text::to_u32(s)) {
        if (text::is_white_space(c)) return true;
    }
    return false;
}

}  // namespace

std::expected<Icon, std::string> Icon::parse(std::string_view value) {
    std::string v = text::trim(value);
    if (v.empty()) return std::unexpected("an icon is `item <n>`, `species <n>` or a .png file");
    // The prefixes are case-sensitive and need their space: "Item 3" and a bare "item" fall
    // through to the file branch and fail as not .png.
    if (starts_with(v, "item ")) {
        // v is already trimmed, so substr(5) leaves the number with any inner blanks, which
        // read_icon_number trims again.
        ORVEX_TRY(n, read_icon_number(std::string_view(v).substr(5), "item", 626));
        return Icon::item(*n);
    }
    if (starts_with(v, "species ")) {
        ORVEX_TRY(n, read_icon_number(std::string_view(v).substr(8), "species", 649));
        return Icon::species(*n);
    }
    std::string path = v;
    // Backslashes become slashes before any check, so "art\Icon.png" is stored as "art/Icon.png"
    // and "\abs\icon.png" is caught as absolute.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!ends_with_png(path)) return std::unexpected(cat(v, ": an icon file is a .png"));
    // path[0] exists because ends_with_png needed four characters; a leading "/" or any ":" (as in
    // "c:icon.png") marks the path outside at once.
    bool inside = path[0] != '/' && path.find(':') == std::string::npos;
    // Walks the slash-separated parts; an empty part (from "a//b") or ".." marks the path outside,
    // while "." is allowed, so "./art/icon.png" passes.
    for (std::size_t start = 0; inside;) {
        std::size_t slash = path.find('/', start);
        std::string_view part =
            std::string_view(path).substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "..") inside = false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // The message quotes the value as written, before its backslashes were turned.
    if (!inside) return std::unexpected(cat(v, ": an icon file is a path inside the mod folder"));
    return Icon::png(std::move(path));
}

std::expected<Link, std::string> Link::parse(std::string_view value) {
    std::size_t bar = value.rfind('|');
    if (bar == std::string_view::npos) {
        return std::unexpected(cat("'", value, "' is not Text | https://address"));
    }
    std::string link_text = text::trim(value.substr(0, bar));
    std::string address = text::trim(value.substr(bar + 1));
    // Empty text is reported before the address is looked at.
    if (link_text.empty()) return std::unexpected(cat("the link to ", address, " has no text before the |"));
    if (!starts_with(address, "https://") || address == "https://" || holds_white_space(address) ||
        address.find('#') != std::string::npos) {
        return std::unexpected(cat(address, " is not an https address (https://..., no blanks or #)"));
    }
    return Link{std::move(link_text), std::move(address)};
}

}  // namespace orvex::modpack

namespace orvex::modpack::manifest {

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    // Empty text gives no lines at all, not one empty line.
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A '\r' is dropped only when a '\n' follows it: "x\r" keeps its '\r', and "a\r\r\nb"
        // gives "a\r" and "b".
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

std::optional<KeyValue> split_line(std::string_view line) {
    // The '#' is cut before looking for "=", so an "=" after a '#' does not count, and keys and
    // values never hold a '#'.
    std::string_view before_comment = line.substr(0, line.find('#'));
    std::size_t eq = before_comment.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    // Both sides go through text::trim, so "name =" gives an empty value rather than none.
    return KeyValue{text::trim(before_comment.substr(0, eq)), text::trim(before_comment.substr(eq + 1))};
}

std::expected<std::uint32_t, std::string> check_icon_png(std::span<const std::uint8_t> bytes) {
    // The size is checked first, so any buffer over 65,536 bytes is reported by its length
    // whatever it holds.
    if (bytes.size() > icon_max_bytes) {
        return std::unexpected(cat("the icon is ", bytes.size(), " bytes; at most ", icon_max_bytes));
    }
    static constexpr std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // 24 bytes cover the signature (0..7), the chunk length (8..11, not checked), the chunk type
    // (12..15) and the width and height (16..23).
    if (bytes.size() < 24 || !std::equal(signature, signature + 8, bytes.begin()) ||
        !std::equal(bytes.begin() + 12, bytes.begin() + 16, "IHDR")) {
        return std::unexpected("the icon is not a PNG file");
    }
    // Reads the four bytes starting at `at` as a big-endian unsigned number.
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
               std::uint32_t(bytes[at + 3]);
    };
    std::uint32_t width = be32(16), height = be32(20);
    // Width and height are compared unsigned, so 0x80000000 is simply too large and 0x0 fails the
    // lower bound.
    if (width == height && width >= 1 && width <= icon_max_side) return width;
    return std::unexpected(
        cat("the icon is ", width, "x", height, "; it must be square, at most ", icon_max_side, "x", icon_max_side));
}

std::expected<std::uint32_t, std::string> check_icon_png(std::string_view bytes) {
    // Views the text's bytes as unsigned without copying them.
    return check_icon_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace orvex::modpack::manifest

namespace orvex::modpack {

Manifest Manifest::parse(std::string_view text, std::string_view default_name) {
    Manifest m;
    // The name starts as default_name and is replaced by any name line, even one with an empty
    // value.
    m.name = std::string(default_name);
    for (std::string_view line : manifest::lines(text)) {
        auto kv = manifest::split_line(line);
        // A line without "=" stays untaken; within the key chain taken is set true and then undone
        // for an unknown key or for an icon or link value that fails.
        bool taken = false;
        if (kv) {
            const std::string& key = kv->key;
            std::string& value = kv->value;
            taken = true;
            if (key == "name") {
                m.name = std::move(value);
            } else if (key == "description") {
                m.description = std::move(value);
            } else if (key == "author") {
                m.author = std::move(value);
            } else if (key == "version") {
                m.version = std::move(value);
            } else if (key == "game") {
                m.game = std::move(value);
            } else if (key == "tags") {
                // Pieces are split at commas, trimmed, lower-cased and kept once each in
                // first-seen order, with empty pieces dropped; the list replaces any earlier tags
                // line. "Fast, fast, , RANDOM" gives "fast", "random".
                std::vector<std::string> tags;
                std::string_view rest = value;
                while (true) {
                    std::size_t comma = rest.find(',');
                    std::string tag = text::to_lower(text::trim(rest.substr(0, comma)));
                    if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) {
                        tags.push_back(std::move(tag));
                    }
                    if (comma == std::string_view::npos) break;
                    rest.remove_prefix(comma + 1);
                }
                m.tags = std::move(tags);
            } else if (key == "icon") {
                // A failing icon leaves any earlier icon in place and sends its line to
                // other_lines.
                if (auto icon = Icon::parse(value)) {
                    m.icon = std::move(*icon);
                } else {
                    taken = false;
                }
            } else if (key == "link") {
                if (auto link = Link::parse(value)) {
                    m.links.push_back(std::move(*link));
                } else {
                    taken = false;
                }
            } else if (key == "order") {
                // An unreadable or out-of-range order falls back to 0 while the line still counts
                // as taken: "1000001" gives 0 and the line is not kept.
                auto n = read_decimal<std::int32_t>(value, true);
                m.order = n && *n >= -1'000'000 && *n <= 1'000'000 ? *n : 0;
            } else if (key == "api") {
                // An unreadable api resets it to none, overriding an earlier valid api line.
                m.api = read_decimal<std::uint32_t>(value, false);
            } else {
                taken = false;
            }
        }
        // The line is kept as lines() gave it, with its comment and blanks, and with only a '\r'
        // that came before its '\n' gone.
        if (!taken) m.other_lines.emplace_back(line);
    }
    return m;
}

}  // namespace orvex::modpack
