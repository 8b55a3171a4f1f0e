// Text helpers shared by the launcher and its libraries: UTF-8 checks, lossy
// decoding, UTF-16, Unicode white space and locale-independent lower case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::text {

bool is_utf8(std::string_view bytes);
// Appends one code point as UTF-8; surrogates and values past U+10FFFF become U+FFFD.
void push_utf8(std::string& out, char32_t cp);
// Invalid sequences become U+FFFD, each maximal invalid subpart once (as WHATWG/Rust do).
std::string utf8_lossy(std::string_view bytes);
// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string from_utf16(const std::u16string_view units);
std::string from_utf16le(std::string_view bytes);  // odd trailing byte ignored
// The Unicode White_Space property (not the C locale's isspace).
bool is_white_space(char32_t c);
// Trims Unicode white space at both ends of UTF-8 text.
std::string trim(std::string_view s);
// Full Unicode lower case, independent of the user's locale (ICU root locale).
std::string to_lower(std::string_view s);
// ASCII-only case folding, for the names the launcher compares ignoring ASCII case.
std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
// Decodes UTF-8 into code points; invalid bytes become U+FFFD.
std::u32string to_u32(std::string_view s);
std::string from_u32(std::u32string_view s);

}  // namespace orvex::text
