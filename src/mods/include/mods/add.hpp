// Adding mods to a profile: copying a folder or unpacking a `.bw` package into
// the profile's `mods` folder, and the preview of a package.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "orvex/files.hpp"

namespace orvex::mods {

// The preview of a package.
struct PackageInfo {
    std::string name;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    bool operator==(const PackageInfo&) const = default;
};
nlohmann::ordered_json to_json(const PackageInfo& info);  // name, files, bytes

// A mod folder name made from any text: never empty, at most 60 characters, no
// control character, none of \ / : * ? " < > |, not starting with a dot or blank.
std::string folder_name(std::string_view text);

// Both give the new folder's name; a failed add leaves no folder for the mod.
std::expected<std::string, std::string> add_folder(const files::Reader& reader,
                                                   const std::filesystem::path& profile_folder,
                                                   const std::filesystem::path& source);
std::expected<std::string, std::string> add_package(const files::Reader& reader,
                                                    const std::filesystem::path& profile_folder,
                                                    const std::filesystem::path& package_path);

std::expected<PackageInfo, std::string> inspect_package(const files::Reader& reader,
                                                        const std::filesystem::path& package_path);

}  // namespace orvex::mods
