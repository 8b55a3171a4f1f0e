/*
 * Parses and orders semantic versions. parse_version strips a leading "v", validates and drops
 * build metadata, then splits off the pre-release identifiers. It then requires exactly three
 * numeric core parts without leading zeros. compare walks major, minor and patch, then the
 * pre-release lists, by the usual precedence rules.
 */
#include "selfupdate/semver.hpp"

#include <charconv>

namespace orvex::selfupdate {
namespace {

bool is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<std::uint64_t> number(std::string_view s) {
    // Leading zeros are refused ("0" alone is allowed), and from_chars fails on values above
    // 2^64-1, so "18446744073709551616" gives none.
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
    return n;
}

bool identifier_chars(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    return true;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = s.find('.');
        parts.push_back(s.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        s.remove_prefix(dot + 1);
    }
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    // Build metadata is cut off first, so a '-' inside it is not taken for the start of a
    // pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        for (auto part : split_dots(text.substr(plus + 1)))
            if (!identifier_chars(part)) return std::nullopt;
        text = text.substr(0, plus);
    }
    Version v;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split_dots(text.substr(dash + 1))) {
            // Numeric pre-release identifiers follow the same rules as core numbers, so "rc.01" is
            // refused; alphanumeric ones may contain '-', as in "rc-1".
            if (!identifier_chars(part) || (is_digits(part) && !number(part))) return std::nullopt;
            v.pre.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    auto a = number(core[0]), b = number(core[1]), c = number(core[2]);
    if (!a || !b || !c) return std::nullopt;
    v.major = *a;
    v.minor = *b;
    v.patch = *c;
    return v;
}

int compare(const Version& a, const Version& b) {
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = cmp(a.major, b.major)) return c;
    if (int c = cmp(a.minor, b.minor)) return c;
    if (int c = cmp(a.patch, b.patch)) return c;
    // When either side has no pre-release, the release (empty() true) ranks higher: 1.0.0 is above
    // 1.0.0-rc.1, and two releases compare equal.
    if (a.pre.empty() || b.pre.empty()) return cmp(a.pre.empty(), b.pre.empty());
    for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
        const auto &x = a.pre[i], &y = b.pre[i];
        const bool xn = is_digits(x), yn = is_digits(y);
        int c;
        if (xn && yn)
            c = x.size() != y.size() ? cmp(x.size(), y.size()) : cmp(x, y);  // no leading zeros: length orders
        else if (xn != yn)
            c = xn ? -1 : 1;  // numeric identifiers sort below alphanumeric ones
        else
            c = cmp(x, y);
        if (c) return c;
    }
    // When all shared identifiers are equal, the longer list ranks higher, so 1.0.0-rc is below
    // 1.0.0-rc.1.
    return cmp(a.pre.size(), b.pre.size());
}

}  // namespace orvex::selfupdate
