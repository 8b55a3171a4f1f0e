// The per-release record `mod.json` of a catalogue mod.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modpack/manifest.hpp"

namespace orvex::catalogformat {

struct Package {
    std::string file;
    std::string sha256;
    std::uint64_t size = 0;
    std::uint64_t files = 0;
    std::uint64_t unpacked = 0;
};

// {"item": n}, {"species": n} or {"file": name}.
struct IconRef {
    enum class Kind { item, species, file };
    Kind kind = Kind::item;
    std::uint16_t number = 0;  // item and species
    std::string file;          // file

    bool operator==(const IconRef&) const = default;
};

struct ModJson {
    std::uint32_t format = 0;
    std::string id;
    std::string name;
    std::string version;
    std::string author;
    std::string description;
    std::map<std::string, std::string> names;
    std::map<std::string, std::string> descriptions;
    std::string repo;
    std::string path;
    bool official = false;
    std::optional<std::uint32_t> multiplayer;
    std::optional<IconRef> icon;
    std::vector<std::string> games;
    std::string game_code;
    std::vector<std::string> tags;
    std::vector<modpack::Link> links;
    std::optional<std::uint32_t> api;
    bool has_code = false;
    std::uint64_t rules = 0;
    Package package;
};

// Reads mod.json; the error is the reader's text with its position.
std::expected<ModJson, std::string> parse_mod_json(std::string_view bytes);

}  // namespace orvex::catalogformat
