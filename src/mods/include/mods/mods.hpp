// The mods of a profile: one folder per mod in `mods` (enabled) or
// `mods-disabled` (disabled) inside the profile's folder. Nothing is cached:
// every call reads the disk afresh.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "modpack/manifest.hpp"
#include "orvex/files.hpp"
#include "orvex/subdirs.hpp"

namespace orvex::mods {

// The install marker `quillane.json` of a mod installed from the catalogue.
struct Installed {
    std::string id;
    std::string version;
    bool operator==(const Installed&) const = default;
};

inline constexpr std::string_view marker_file = "quillane.json";

// Reads the marker's text strictly: "id" and "version" texts, object or array form.
std::optional<Installed> parse_installed(std::string_view text);
// The marker of a mod folder; none when it is missing or does not read.
std::optional<Installed> installed(const files::Reader& reader, const std::filesystem::path& mod_folder);

// The icon of a mod row: exactly one of the three is set.
struct UiIcon {
    std::optional<std::uint16_t> item;
    std::optional<std::uint16_t> species;
    std::optional<std::vector<std::uint8_t>> png;

    // The row icon for a manifest icon; an icon file must pass modpack::manifest::check_icon_png.
    static std::optional<UiIcon> from_manifest(const files::Reader& reader, const modpack::Icon& icon,
                                               const std::filesystem::path& mod_folder);
    bool operator==(const UiIcon&) const = default;
};
nlohmann::ordered_json to_json(const UiIcon& icon);

// One row of a profile's mod list.
struct ModInfo {
    std::string folder;
    std::string name;
    std::int32_t order = 0;
    bool enabled = false;
    bool has_manifest = false;
    std::optional<std::string> catalog_id;
    std::optional<std::string> version;
    std::optional<UiIcon> icon;
    std::vector<std::string> games;
    std::string orvex;
};
// folder, name, order, enabled, hasManifest, catalogId, version, icon, games, orvex
nlohmann::ordered_json to_json(const ModInfo& info);
// The rows as compact JSON text, the same bytes as the array of their to_json
// dumped with invalid UTF-8 replaced, written without building the tree (an
// icon holds one number per byte).
std::string rows_text(const std::vector<ModInfo>& rows);

// The mod folders in `parent` (`mods` or `mods-disabled`): its sub-folders, links
// left out, and none whose name starts with "." (the staging and put-aside folders
// of an add or an install, never a mod of their own).
std::vector<std::filesystem::path> mod_folders(const std::filesystem::path& parent);

// Finishes or clears what killed adds and installs left in the profile's `mods` and
// `mods-disabled`: staging and put-aside folders no running launcher holds.
// Run at each listing and add, never at start-up.
void clear_leftovers(const std::filesystem::path& profile_folder);

// "fr", "de", "it" or "es" as they are; every other profile language lists in "en".
std::string list_language(std::string_view profile_language);
// Enabled mods first, then by full lower-cased name; ties keep the listing order.
std::vector<ModInfo> list_in(const files::Reader& reader, const std::filesystem::path& profile_folder,
                             std::string_view language);
ModInfo read_info(const files::Reader& reader, const std::filesystem::path& mod_folder, bool enabled,
                  std::string_view language);
// The editions a trimmed manifest "game" value names.
std::vector<std::string> games_of(std::string_view value);

// "That is not a mod folder name." for an empty name, "." or "..", or one holding
// "/", "\", ":" or a control character.
std::expected<void, std::string> check_folder(std::string_view name);
// True when mods/<name> or mods-disabled/<name> exists (following links).
bool taken(const std::filesystem::path& profile_folder, std::string_view name);
// Moves a mod between `mods` and `mods-disabled` with one rename.
std::expected<void, std::string> set_enabled(const std::filesystem::path& profile_folder, std::string_view name,
                                             bool enabled);
// Deletes the enabled mod of that name, else the disabled one.
std::expected<void, std::string> remove(const files::Reader& reader, const std::filesystem::path& profile_folder,
                                        std::string_view name);

// The last component of a path as text (invalid UTF-8 replaced by U+FFFD);
// empty when the path has none.
std::string last_component(const std::filesystem::path& path);

}  // namespace orvex::mods
