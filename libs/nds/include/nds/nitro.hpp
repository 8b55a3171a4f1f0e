// NARC archives and the tagged blocks of Nitro files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nds/bytes.hpp"

namespace orvex::nds {

using Tag = std::array<std::uint8_t, 4>;
// "RLCN" -> the four bytes as stored.
constexpr Tag tag(const char (&s)[5]) {
    return {std::uint8_t(s[0]), std::uint8_t(s[1]), std::uint8_t(s[2]), std::uint8_t(s[3])};
}

namespace narc {

struct Error {
    enum class Kind { NotNarc, Missing, Short, Outside, NoMember };
    Kind kind = Kind::NotNarc;
    std::string tag;        // Missing
    std::size_t index = 0;  // Outside, NoMember
    std::size_t count = 0;  // NoMember
    std::string text() const;
    bool operator==(const Error&) const = default;
};

}  // namespace narc

class Narc {
public:
    static std::expected<Narc, narc::Error> parse(Bytes bytes);
    // A view into the archive, valid while the Narc lives.
    std::expected<ByteView, narc::Error> member(std::size_t index) const;
    std::size_t size() const { return members_.size(); }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    std::vector<std::pair<std::size_t, std::size_t>> members_;
};

namespace nitro {

struct Error {
    enum class Kind { Magic, Short, NoBlock, BadField };
    Kind kind = Kind::Short;
    Tag expected{};            // Magic
    std::optional<Tag> found;  // Magic
    Tag block{};               // NoBlock
    std::string what;          // BadField
    std::string text() const;
    bool operator==(const Error&) const = default;

    static Error no_block(Tag t) {
        Error e;
        e.kind = Kind::NoBlock;
        e.block = t;
        return e;
    }
    static Error bad_field(std::string what) {
        Error e;
        e.kind = Kind::BadField;
        e.what = std::move(what);
        return e;
    }
    static Error short_file() { return Error{}; }
};

struct Block {
    Tag tag{};
    ByteView data;  // inside the caller's buffer
};

std::expected<std::vector<Block>, Error> blocks(ByteView file, Tag magic);

// The data of the first block with this tag, or NoBlock.
std::expected<ByteView, Error> find_block(ByteView file, Tag magic, Tag block);

// A tag or magic as text (invalid UTF-8 shown as U+FFFD).
std::string tag_text(const Tag& t);

}  // namespace nitro

}  // namespace orvex::nds
