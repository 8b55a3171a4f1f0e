// Player profiles: one folder per profile under <root>/profiles with profile.json.
#pragma once

#include <expected>
#include <filesystem>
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
std::vector<std::string> list_names(const layout::Layout& l);
// Clears what killed copies and writes left in the profiles folder and each profile's
// own (files::clear_leftovers): not on the start-up path, it may remove a large half copy.
void clear_leftovers(const layout::Layout& l);
std::expected<Profile, std::string> get(const files::Reader& reader, const layout::Layout& l, std::string_view name);
bool exists_ci(const layout::Layout& l, std::string_view name);
std::expected<void, std::string> ensure_default(const files::Reader& reader, const std::filesystem::path& root);
std::expected<std::string, std::string> validate_name(std::string_view typed);
std::expected<void, std::string> set_game(const files::Reader& reader, const layout::Layout& l, std::string_view name,
                                          std::string_view game);
std::expected<void, std::string> set_language(const files::Reader& reader, const layout::Layout& l,
                                              std::string_view name, std::string_view language);
std::expected<void, std::string> set_data_root(const files::Reader& reader, const layout::Layout& l,
                                               std::string_view name, std::string_view path);
ProfileFile read_file(const files::Reader& reader, const std::filesystem::path& folder);
std::expected<ProfileFile, std::string> parse_file(std::string_view text);
std::string serialize_file(const ProfileFile& f);
std::expected<void, std::string> write_file(const std::filesystem::path& folder, const ProfileFile& f);
std::expected<void, std::string> copy_dir(const files::Reader& reader, const std::filesystem::path& from,
                                          const std::filesystem::path& to);

}  // namespace orvex::core::profile

namespace orvex::core {

std::expected<std::filesystem::path, std::string> profile_dir(const files::Reader& reader, const layout::Layout& l,
                                                              std::string_view name);

}  // namespace orvex::core
