// Installed versions of the game program: version ids and their order, which
// folders count as installed, finding the program, resolving a profile's choice,
// unpacking archives, and removing a version.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/layout.hpp"
#include "orvex/files.hpp"

namespace orvex::versions {

// The program names a version folder may hold, in the order they are tried.
inline constexpr std::string_view PROGRAM_NAMES[] = {"orvex.exe", "orvex", "orvex.AppImage", "orvex_boot.exe",
                                                     "orvex_boot"};

struct Resolved {
    std::string name;  // "local" or the version id
    std::filesystem::path folder;
    std::filesystem::path exe;
};

std::optional<std::string> version_id(std::string_view text);
std::vector<std::uint64_t> numbers(std::string_view text);
// Greater is newer.
std::strong_ordering compare(std::string_view a, std::string_view b);
// Ids of the installed versions, newest first; never fails.
std::vector<std::string> installed(const core::layout::Layout& l);
std::optional<std::filesystem::path> find_exe(const std::filesystem::path& folder);
// "latest", "local" or an exact version id; anything else resolves to nothing.
std::expected<Resolved, std::string> resolve(const core::layout::Layout& l,
                                             const std::optional<std::filesystem::path>& local_build,
                                             std::string_view name);
// Unpacks a ZIP archive into a hidden staging folder beside `target`, then puts it
// in `target`'s place; a failure leaves `target` as it was.
std::expected<void, std::string> unzip(const files::Reader& reader, const std::filesystem::path& archive,
                                       const std::filesystem::path& target);

// Body of the page command `remove_version`.
std::expected<void, std::string> remove_version(const files::Reader& reader, const core::layout::Layout& l,
                                                std::string_view id);

}  // namespace orvex::versions
