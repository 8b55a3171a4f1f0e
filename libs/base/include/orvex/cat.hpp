// Joins texts and numbers into one string (GCC 12 has no std::format).
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace orvex::text {

namespace detail {
inline void append(std::string& out, std::string_view s) { out += s; }
inline void append(std::string& out, char c) { out += c; }
template <std::integral T>
requires(!std::same_as<T, char> && !std::same_as<T, bool>) void append(std::string& out, T n) {
    out += std::to_string(n);
}
}  // namespace detail

template <class... A>
std::string cat(const A&... parts) {
    std::string out;
    (detail::append(out, parts), ...);
    return out;
}

}  // namespace orvex::text
