// One cartridge image the user added, as kept in settings.json under "roms".
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "orvex/json.hpp"

namespace orvex::core {

struct RomEntry {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;  // whole seconds since the epoch; 0 when unknown or before 1970
    std::string sha1;            // 40 lower-case hex digits
    std::string code;            // game code from the header

    // Equal when all five fields are (paths compared component by component).
    bool operator==(const RomEntry& other) const;
};

// Strict read of one "roms" element.
std::expected<RomEntry, std::string> entry_from_json(const json::Value& v);
// The element as written in settings.json; fails with
// "path contains invalid UTF-8 characters" for a path that is not UTF-8.
std::expected<nlohmann::ordered_json, std::string> entry_to_json(const RomEntry& e);

}  // namespace orvex::core
