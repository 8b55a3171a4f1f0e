#include "mods/add.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/profile.hpp"
#include "modpack/package.hpp"
#include "mods/mods.hpp"
#include "orvex/expected.hpp"
#include "orvex/text.hpp"

namespace orvex::mods {

namespace fs = std::filesystem;

nlohmann::ordered_json to_json(const PackageInfo& info) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["name"] = info.name;
    j["files"] = info.files;
    j["bytes"] = info.bytes;
    return j;
}

namespace {

bool is_control(char32_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }

std::string taken_text(std::string_view name) { return "A mod named " + std::string(name) + " is already installed."; }

// The stem of a path's last component: its name without the final extension.
std::string stem_of(const fs::path& path) {
    std::string last = last_component(path);
    return fs::path(last).stem().string();
}

// A staging folder for a new mod in the profile's `mods`, which is made here (one
// level) only while the profile itself is there.
std::expected<files::StagedDir, std::string> stage_new(const fs::path& profile_folder, const std::string& name) {
    ORVEX_CHECK(files::create_dir(profile_folder / "mods"));
    return files::StagedDir::begin(profile_folder / "mods" / name);
}

// Puts a staged mod in under its name. A link there is no mod (a dangling one is not
// even taken): it is removed as itself, never followed, so it cannot block the name.
// A folder that appeared meanwhile is never replaced.
std::expected<void, std::string> put_in(files::StagedDir& staged, const fs::path& target) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::unlink(target.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(files::os_error(errno));
    return staged.commit(files::Existing::refuse);
}

}  // namespace

std::string folder_name(std::string_view input) {
    std::u32string s = text::to_u32(text::trim(input));
    for (char32_t& c : s) {
        if (is_control(c) || std::u32string_view(U"\\/:*?\"<>|").find(c) != std::u32string_view::npos) c = U'_';
    }
    auto edge = [](char32_t c) { return c == U'.' || c == U' '; };
    std::size_t begin = 0, end = s.size();
    while (begin < end && edge(s[begin])) ++begin;
    while (end > begin && edge(s[end - 1])) --end;
    if (begin == end) return "mod";
    return text::from_u32(std::u32string_view(s).substr(begin, std::min<std::size_t>(end - begin, 60)));
}

std::expected<std::string, std::string> add_folder(const files::Reader& reader, const fs::path& profile_folder,
                                                   const fs::path& source) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) return std::unexpected("That is not a folder.");
    std::string name = folder_name(last_component(source));
    if (taken(profile_folder, name)) return std::unexpected(taken_text(name));
    ORVEX_TRY(staged, stage_new(profile_folder, name));
    ORVEX_CHECK(core::profile::copy_dir(reader, source, staged->path()));
    ORVEX_CHECK(put_in(*staged, profile_folder / "mods" / name));
    return name;
}

std::expected<std::string, std::string> add_package(const files::Reader& reader, const fs::path& profile_folder,
                                                    const fs::path& package_path) {
    ORVEX_CHECK(modpack::package::inspect(reader, package_path));
    std::string name = folder_name(stem_of(package_path));
    if (taken(profile_folder, name)) return std::unexpected(taken_text(name));
    // Unpacked beside the target and renamed in whole: a kill leaves no half mod.
    ORVEX_TRY(staged, stage_new(profile_folder, name));
    ORVEX_CHECK(modpack::package::unpack(reader, package_path, staged->path()));
    ORVEX_CHECK(put_in(*staged, profile_folder / "mods" / name));
    return name;
}

std::expected<PackageInfo, std::string> inspect_package(const files::Reader& reader, const fs::path& package_path) {
    ORVEX_TRY(inspected, modpack::package::inspect(reader, package_path));
    PackageInfo info{inspected->manifest.name, inspected->entries.size(), 0};
    for (const auto& e : inspected->entries) info.bytes += e.size;
    return info;
}

}  // namespace orvex::mods
