// The launcher's cartridge images: recognising a file, the known dumps, the status
// of a remembered image, choosing one for a game code and the rows the page shows.
// Nothing here changes a file; everything may run on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/rom_entry.hpp"
#include "orvex/files.hpp"

namespace orvex::core {
struct Settings;
}  // namespace orvex::core

namespace orvex::rom {

// The size of a complete dump; shorter copies are recognised through the padded digest.
inline constexpr std::uint64_t FULL_SIZE = 268'435'456;

struct Known {
    std::string_view code;
    std::string_view sha1;
    std::string_view title;
};

inline constexpr std::array<Known, 12> KNOWN{{
    {"IRBO", "26ad0b9967aa279c4a266ee69f52b9b2332399a5", "Kelvari - Black Version (USA, Europe)"},
    {"IRAO", "bc696a0dfb448c7b3a8a206f0f8214411a039208", "Kelvari - White Version (USA, Europe)"},
    {"IRBF", "a559da54839663d8f8f3f03382e5665a61873d22", "Kelvari - Version Noire (France)"},
    {"IRAF", "28f075915dd445cbfd902f1e1a94d5048b03a095", "Kelvari - Version Blanche (France)"},
    {"IRBD", "f5688bd617be7e67a150732f42cfae6ae104b2cb", "Kelvari - Schwarze Edition (Germany)"},
    {"IRAD", "fb752b211351f8480e3e1949e11a1d7741f05f5a", "Kelvari - Weisse Edition (Germany)"},
    {"IRBI", "699f8c6a8390b5e30236b6c386bc3c4bd7bdc44e", "Kelvari - Versione Nera (Italy)"},
    {"IRAI", "2e33164d26236dd499f75d1de3123d85e822d502", "Kelvari - Versione Bianca (Italy)"},
    {"IRBS", "68b55b82f5a033f9e9666c232f429e31ed658e54", "Kelvari - Edicion Negra (Spain)"},
    {"IRAS", "4cc963ca925409ff0f12f3c417d1cbe1094bf934", "Kelvari - Edicion Blanca (Spain)"},
    {"IRBJ", "4ce46933ab795fc8bfc94acb7a853206b0c20b60", "Kelvari Critters - Black (Japan)"},
    {"IRAJ", "e392548c1a59e4cafd7ba7a502770369410b2358", "Kelvari Critters - White (Japan)"},
}};

// The table `read` and `known` consult: KNOWN, unless a test put its own in place.
std::span<const Known> known_table();

// Replaces the table of known dumps while it lives, so tests can recognise
// synthetic images. Install it before any other thread reads images.
class KnownOverride {
public:
    explicit KnownOverride(std::span<const Known> table);
    ~KnownOverride();
    KnownOverride(const KnownOverride&) = delete;
    KnownOverride& operator=(const KnownOverride&) = delete;

private:
    std::span<const Known> previous_;
};

enum class Game { black, white };

// One row of the page's cartridge library.
struct View {
    std::string path;
    std::optional<Game> game;
    std::string language;
    std::string status;
    std::optional<std::string> name;
    bool in_use = false;
};
// {"path","game","language","status","name","inUse"}
nlohmann::ordered_json to_json(const View& v);
nlohmann::ordered_json to_json(const std::vector<View>& views);

// "IR", "A" or "B", then one of "D", "F", "I", "O", "S".
bool supported(std::string_view code);
// The language name of a code's fourth letter ("Unknown" for any other code).
std::string_view language_name(std::string_view code);

// Recognises a file: header check, size and time, and the digest (see rom.cpp).
std::expected<core::RomEntry, std::string> read(const files::Reader& reader, const std::filesystem::path& path);
// (size, modified seconds) following links; the error is the system's text.
std::expected<std::pair<std::uint64_t, std::uint64_t>, std::string> stamp(const std::filesystem::path& path);
std::string hex(std::span<const std::uint8_t> bytes);

const Known* known(const core::RomEntry& e);
// "missing", "verified", "unsupported", "damaged" or "modified".
std::string status(const files::Reader& reader, const core::RomEntry& e);
std::vector<const core::RomEntry*> playable(const files::Reader& reader, const std::vector<core::RomEntry>& list);
// The game code a profile's game and language ask for, if it has one.
std::optional<std::string> code_for(std::string_view game, std::string_view language);
const core::RomEntry* with_code(const files::Reader& reader, const std::vector<core::RomEntry>& list,
                                std::string_view code);
// The image the game program is given when the list is saved: the English Black one.
const core::RomEntry* for_game(const files::Reader& reader, const std::vector<core::RomEntry>& list);
// "Black, English"; a code that is not four bytes comes back unchanged.
std::string describe(std::string_view code);
std::vector<View> views(const files::Reader& reader, const std::vector<core::RomEntry>& list);
// A folder's ".nds" files (any case, not recursive, sorted); anything else as itself.
std::vector<std::filesystem::path> files(std::string_view path);
// The record brought up to date; the file is digested again only when its size or
// time changed. None when the file is gone or no longer reads as an image.
std::optional<core::RomEntry> refresh(const files::Reader& reader, const core::RomEntry& e);

// Set-up: takes "rom_black" and "rom_white" out of the settings and appends the
// images they name that still read (Black first). True when either key was present;
// the caller then saves the settings.
bool move_legacy(const files::Reader& reader, core::Settings& settings);

// A path as text for messages and the page: invalid UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& p);

}  // namespace orvex::rom
