// The game's message banks, and the place names built from them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "nds/bytes.hpp"
#include "nds/nitro.hpp"

namespace orvex::nds {
class Rom;
}

namespace orvex::nds::msg {

using Message = std::vector<std::uint16_t>;
using Section = std::vector<Message>;

struct Bank {
    std::vector<Section> sections;
    static std::expected<Bank, nitro::Error> parse(ByteView file);
};

// The key of the message with entry index j.
constexpr std::uint16_t key(std::uint32_t j) { return std::uint16_t(j * 0x2983u + 0x7C89u); }

struct Char {
    std::uint16_t c = 0;
    bool operator==(const Char&) const = default;
};
struct Newline {
    bool operator==(const Newline&) const = default;
};
struct Control {
    std::uint16_t code = 0;
    std::vector<std::uint16_t> args;
    bool operator==(const Control&) const = default;
};
using Token = std::variant<Char, Newline, Control>;

std::vector<Token> tokens(std::span<const std::uint16_t> chars);
// The characters of a packed message (one starting 0xF100), else nothing.
std::optional<std::vector<std::uint16_t>> unpack(std::span<const std::uint16_t> chars,
                                                 const std::vector<std::uint16_t>* substitutions = nullptr);
std::string plain(std::span<const std::uint16_t> chars, const std::vector<std::uint16_t>* substitutions = nullptr);

// Characters whose text form is the escaped text ("\n", "\{", "{0100:1,2A}", "{U+D800}").
struct Display {
    std::span<const std::uint16_t> chars;
    std::string text() const;
};
std::ostream& operator<<(std::ostream& out, const Display& d);

}  // namespace orvex::nds::msg

namespace orvex::nds::place {

// A member of an archive in the image, decompressed when it is LZ-compressed; errors as text.
std::expected<Bytes, std::string> member(const Rom& rom, std::string_view path, std::size_t index);
// One place name per zone, in zone order.
std::expected<std::vector<std::string>, std::string> place_names(const Rom& rom);

}  // namespace orvex::nds::place
