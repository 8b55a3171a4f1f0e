// The mod manifest `orvex_mod.txt`: a small key = value text a mod describes
// itself with, and the check every mod icon image must pass.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::modpack {

// The icon a manifest names: a game item, a species, or a PNG file in the mod.
struct Icon {
    enum class Kind { item, species, file };

    Kind kind = Kind::item;
    std::uint16_t number = 0;  // item or species
    std::string file;          // file: relative path, "/" separated, case kept

    static Icon item(std::uint16_t n) { return {Kind::item, n, {}}; }
    static Icon species(std::uint16_t n) { return {Kind::species, n, {}}; }
    static Icon png(std::string path) { return {Kind::file, 0, std::move(path)}; }

    // The value of an "icon" line (what follows its "=").
    static std::expected<Icon, std::string> parse(std::string_view value);

    bool operator==(const Icon&) const = default;
};

// A link a mod shows: a text and an https address.
struct Link {
    std::string text;
    std::string url;

    // The value of a "link" line: "Text | https://address".
    static std::expected<Link, std::string> parse(std::string_view value);

    bool operator==(const Link&) const = default;
};

struct Manifest {
    std::string name;
    std::string description;
    std::string author;
    std::string version;
    std::string game;
    std::vector<std::string> tags;
    std::vector<Link> links;
    std::optional<Icon> icon;
    std::int32_t order = 0;
    std::optional<std::uint32_t> api;
    // Every line not taken into a field above, verbatim, in file order.
    std::vector<std::string> other_lines;

    // Never fails: a value that does not read sends its whole line to other_lines.
    static Manifest parse(std::string_view text, std::string_view default_name);

    bool operator==(const Manifest&) const = default;
};

}  // namespace orvex::modpack

namespace orvex::modpack::manifest {

inline constexpr std::string_view file_name = "orvex_mod.txt";
inline constexpr std::size_t icon_max_bytes = 65536;
inline constexpr std::uint32_t icon_max_side = 256;

// Accepts a square PNG of 1..=256 pixels a side and at most 65,536 bytes, reading
// only the signature and the image header. Gives the side length.
std::expected<std::uint32_t, std::string> check_icon_png(std::span<const std::uint8_t> bytes);
std::expected<std::uint32_t, std::string> check_icon_png(std::string_view bytes);

// One "key = value" line of a manifest as the mod list reads it: cut at the first
// "#", split at the first "=", both sides trimmed. None for a line without "=".
struct KeyValue {
    std::string key;
    std::string value;
};
std::optional<KeyValue> split_line(std::string_view line);
// The lines of a manifest text: split at "\n", a "\r" before it dropped, and a
// final "\n" starting no further line.
std::vector<std::string_view> lines(std::string_view text);

}  // namespace orvex::modpack::manifest
