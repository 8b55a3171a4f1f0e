// The game's save file: trainer, play time, badges, zone and party.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nds/bytes.hpp"

namespace orvex::nds::save {

inline constexpr std::size_t min_size = 0x47F9C;
inline constexpr std::size_t copy_size = 0x23F9C;
inline constexpr std::size_t second_copy = 0x24000;

struct Error {
    enum class Kind { TooSmall, BadBlock };
    Kind kind = Kind::TooSmall;
    std::uint64_t length = 0;  // TooSmall: the file's length
    std::string block;         // BadBlock: the block's name
    bool operator==(const Error&) const = default;
};

struct Member {
    std::string name;
    std::uint16_t species = 0;
    std::uint16_t hp = 0;
    std::uint16_t max_hp = 0;
    bool egg = false;
    std::uint8_t level = 0;
    bool operator==(const Member&) const = default;
};

struct Save {
    std::string trainer;
    std::vector<Member> party;
    std::uint32_t seconds = 0;
    std::uint16_t trainer_id = 0;
    std::uint16_t zone = 0;
    bool female = false;
    Edition edition = Edition::Other;
    std::uint8_t language = 0;
    std::uint8_t badge_bits = 0;
};

// CRC-16/CCITT-FALSE, the save's checksum.
std::uint16_t crc16_ccitt(ByteView bytes);

// The save, or nothing when the file holds no save.
std::expected<std::optional<Save>, Error> read(ByteView file);
// The valid copies, newest first.
std::vector<ByteView> copies(ByteView file);
std::expected<ByteView, Error> block(const std::vector<ByteView>& copies, std::uint16_t id, std::size_t offset,
                                     std::size_t length, std::string_view name);
std::optional<Member> member(ByteView party, std::size_t index);
std::string name(ByteView bytes);

}  // namespace orvex::nds::save
