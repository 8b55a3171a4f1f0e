// The launcher's settings record and settings.json.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/rom_entry.hpp"
#include "orvex/files.hpp"

namespace orvex::core {

inline constexpr const char* DEFAULT_REPO = "Project-Dunel/orvex";

struct Settings {
    std::string repo = DEFAULT_REPO;
    std::string token;
    std::string index_url;
    std::optional<std::filesystem::path> local_build;
    std::vector<RomEntry> roms;
    bool auto_update = true;
    bool pre_releases = false;
    std::optional<std::filesystem::path> rom_black;  // legacy, read only
    std::optional<std::filesystem::path> rom_white;  // legacy, read only

    // Never fails: a missing or unreadable file gives the defaults.
    static Settings load(const files::Reader& reader, const std::filesystem::path& file);
    // Strict parse of the file's text (used by load and by tests).
    static std::expected<Settings, std::string> parse(std::string_view text);
    // The exact bytes written to settings.json (indented by two, one trailing newline).
    std::expected<std::string, std::string> serialize() const;
    // Atomic 0600 write (files::write_atomic); the error is the system's text. A damaged
    // file it replaces is kept at the first free name of settings.json.bad, .bad.1, ...
    std::expected<void, std::string> save(const files::Reader& reader, const std::filesystem::path& file) const;
};

// The page's view of the settings: {"repo","tokenSet","indexUrl","localBuild"}.
nlohmann::ordered_json view(const Settings& s);

// Clears the temporary files killed saves left beside `file` (the older fixed
// settings.tmp among them) that no running launcher holds.
void clear_settings_leftovers(const std::filesystem::path& file);

}  // namespace orvex::core
