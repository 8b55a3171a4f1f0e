// Player profiles: one folder per profile under <root>/profiles with profile.json.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/layout.hpp"
#include "orvex/files.hpp"

namespace orvex::core {

// The stored settings of one profile (profile.json).
struct ProfileFile {
    std::string version = "latest";
    std::string data_root;
    std::string language;
    std::string game;
};

// A profile as the page sees it.
struct Profile {
    std::string name;
    std::string version;
    std::string data_root;
    std::string language;
    std::string game;
};
nlohmann::ordered_json to_json(const Profile& p);  // name, version, dataRoot, language, game

}  // namespace orvex::core

namespace orvex::core::profile {

std::expected<std::vector<Profile>, std::string> list(const files::Reader& reader, const layout::Layout& l);
// The folders under profiles/, and the links there that lead to a folder (a profile
// kept on another disk); names starting with a dot are work under way.
std::vector<std::string> list_names(const layout::Layout& l);
// Clears what killed copies and writes left in the profiles folder and each profile's
// own (files::clear_leftovers): not on the start-up path, it may remove a large half copy.
void clear_leftovers(const layout::Layout& l);
// The listed profile of exactly this name, reading only its own file.
std::expected<Profile, std::string> get(const files::Reader& reader, const layout::Layout& l, std::string_view name);
bool exists_ci(const layout::Layout& l, std::string_view name);
// Makes sure Black and White exist. What stands in their place, or in place of their
// mods and saves, and is no folder (a link to a disk that is not mounted) is left as it is.
std::expected<void, std::string> ensure_default(const files::Reader& reader, const std::filesystem::path& root);
std::expected<std::string, std::string> validate_name(std::string_view typed);
std::expected<void, std::string> set_game(const files::Reader& reader, const layout::Layout& l, std::string_view name,
                                          std::string_view game);
std::expected<void, std::string> set_language(const files::Reader& reader, const layout::Layout& l,
                                              std::string_view name, std::string_view language);
// Stored as sent; starting a game resolves it.
std::expected<void, std::string> set_version(const files::Reader& reader, const layout::Layout& l,
                                             std::string_view name, std::string_view version);
std::expected<void, std::string> set_data_root(const files::Reader& reader, const layout::Layout& l,
                                               std::string_view name, std::string_view path);
ProfileFile read_file(const files::Reader& reader, const std::filesystem::path& folder);
std::expected<ProfileFile, std::string> parse_file(std::string_view text);
std::string serialize_file(const ProfileFile& f);
std::expected<void, std::string> write_file(const std::filesystem::path& folder, const ProfileFile& f);
// Reads the folder's profile.json, lets `change` edit the record (false: nothing to
// write) and writes it back into the folder as it is. A file that cannot be read is
// kept beside it as profile.json.bad (.bad.1, ...) before the defaults replace it.
std::expected<void, std::string> update(const files::Reader& reader, const std::filesystem::path& folder,
                                        const std::function<bool(ProfileFile&)>& change);
// Makes one folder of a profile (its parent must exist); the error names the folder,
// as a link to a disk that is not mounted gives only "File exists".
std::expected<void, std::string> make_folder(const std::filesystem::path& folder);
std::expected<void, std::string> copy_dir(const files::Reader& reader, const std::filesystem::path& from,
                                          const std::filesystem::path& to);

}  // namespace orvex::core::profile

namespace orvex::core {

std::expected<std::filesystem::path, std::string> profile_dir(const files::Reader& reader, const layout::Layout& l,
                                                              std::string_view name);

}  // namespace orvex::core
