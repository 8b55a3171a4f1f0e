// Joins texts and numbers into one message (GCC 12 has no <format>).
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace modpack_detail {

inline void append(std::string& out, std::string_view s) { out += s; }
inline void append(std::string& out, char c) { out += c; }
template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
void append(std::string& out, T n) {
    out += std::to_string(n);
}

template <class... Parts>
std::string cat(const Parts&... parts) {
    std::string out;
    (append(out, parts), ...);
    return out;
}

}  // namespace modpack_detail
