// Fitting profiles to the cartridge images at hand, the images of one edition,
// saving the cartridge list, and the game program's "rom=" line in config.txt.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rom_entry.hpp"
#include "orvex/files.hpp"

namespace orvex::core {
class App;
struct Settings;
}  // namespace orvex::core

namespace orvex::rom {

struct Fit {
    std::string game;      // "black" or "white"
    std::string language;  // "de", "en", "es", "fr" or "it"
    bool operator==(const Fit&) const = default;
};

// The edition and language a profile should switch to, or none when it can already
// be played or the images leave more than one choice. `strict` keeps the edition.
std::optional<Fit> fit_in(const files::Reader& reader, const std::vector<core::RomEntry>& list, std::string_view game,
                          std::string_view language, bool strict);

inline constexpr std::string_view CONFIG_HEADER = "# orvex: where the game data is and which ROM it came from.";

// Rewrites config.txt in `home` so that its only "rom=" line, the last, names `image`
// (or so that it has none). The game program's own lines are kept byte for byte.
// Serialised process-wide; callers that hold the settings lock take it second.
// A path holding a line break cannot be one line of the file: it is written as no image.
std::expected<void, std::string> remember(const files::Reader& reader, const std::filesystem::path& home,
                                          const std::optional<std::filesystem::path>& image);

// Switches a profile's game and language when the images leave exactly one choice.
// Reports nothing; a running or missing profile is left alone.
void fit_profile(core::App& app, std::string_view name);

// Paths of the remembered images of one edition ("white" or anything else for Black)
// whose files exist, in list order; with `letter`, that language's images first.
std::vector<std::filesystem::path> roms_of(core::App& app, std::string_view game, std::optional<char> letter = {});

// Writes settings.json and then the game program's "rom=" line. Called with the
// settings lock held (the record is the locked one).
std::expected<void, std::string> save_roms(core::App& app, const core::Settings& settings);

}  // namespace orvex::rom
