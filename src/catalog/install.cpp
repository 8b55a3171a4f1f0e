// catalog::install: download, check and unpack one catalogue mod into a profile.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>

#include "catalog/catalog.hpp"
#include "mods/add.hpp"
#include "mods/mods.hpp"
#include "modpack/package.hpp"
#include "orvex/fs.hpp"
#include "orvex/text.hpp"
#include "quillane/mod_json.hpp"
#include "quillane/release.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TEMP_FOLDER = ".quillane-download";

// Installs into one profile share its temporary folder, so only one may run at a time.
class ProfileClaim {
public:
    explicit ProfileClaim(const fs::path& profile) : key_(profile.lexically_normal().string()) {
        std::lock_guard lock(mu());
        held_ = busy().insert(key_).second;
    }
    ~ProfileClaim() {
        if (!held_) return;
        std::lock_guard lock(mu());
        busy().erase(key_);
    }
    ProfileClaim(const ProfileClaim&) = delete;
    ProfileClaim& operator=(const ProfileClaim&) = delete;
    bool held() const { return held_; }

private:
    static std::mutex& mu() {
        static std::mutex m;
        return m;
    }
    static std::set<std::string>& busy() {
        static std::set<std::string> s;
        return s;
    }
    std::string key_;
    bool held_ = false;
};

// Removes the folder with everything in it when it goes out of scope.
struct RemoveLater {
    fs::path folder;
    ~RemoveLater() {
        std::error_code ec;
        if (!folder.empty()) fs::remove_all(folder, ec);
    }
};

std::expected<void, std::string> write_file(const fs::path& file, std::string_view bytes) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(fsx::os_error(errno));
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return std::unexpected(fsx::os_error(err));
        }
        done += static_cast<std::size_t>(w);
    }
    if (::close(fd) != 0) return std::unexpected(fsx::os_error(errno));
    return {};
}

// The marker: two keys, indented by two spaces, no line break after the brace.
std::string marker_text(std::string_view id, std::string_view version) {
    nlohmann::ordered_json j{{"id", id}, {"version", version}};
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

namespace mods {

std::expected<std::string, std::string> install_package(const fs::path& profile, const fs::path& package,
                                                        std::string_view id, std::string_view version,
                                                        std::string_view name) {
    if (auto info = package::inspect(package); !info) return std::unexpected(std::move(info.error()));

    // An earlier install of the same mod keeps its folder name and its place.
    fs::path target;
    std::string folder;
    for (const char* parent : {"mods", "mods-disabled"}) {
        for (const auto& sub : fsx::subdirs(profile / parent)) {
            auto marker = catalog::installed(sub);
            if (marker && marker->id == id) {
                target = sub;
                folder = mods::last_component(sub);
                break;
            }
        }
        if (!target.empty()) break;
    }
    if (target.empty()) {
        folder = mods::folder_name(name);
        if (mods::taken(profile, folder)) return std::unexpected("A mod named " + folder + " is already installed.");
        target = profile / "mods" / folder;
    }

    const fs::path staging = target.parent_path() / ("." + folder + ".new");
    std::error_code ec;
    fs::remove_all(staging, ec);  // a leftover of an earlier attempt
    if (auto r = package::unpack(package, staging); !r) {
        fs::remove_all(staging, ec);
        return std::unexpected(std::move(r.error()));
    }
    if (auto r = write_file(staging / catalog::marker_file, marker_text(id, version)); !r) return std::unexpected(r.error());
    ec.clear();
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
        ec.clear();
        fs::remove_all(target, ec);
        if (ec) return std::unexpected(fsx::os_error(ec));
    }
    fs::rename(staging, target, ec);
    if (ec) return std::unexpected(fsx::os_error(ec));
    return folder;
}

}  // namespace mods

namespace catalog {

std::expected<fs::path, std::string> tempdir_in(const fs::path& profile) {
    const fs::path dir = profile / TEMP_FOLDER;
    std::error_code ec;
    fs::remove_all(dir, ec);
    ec.clear();
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(fsx::os_error(ec));
    return dir;
}

std::expected<std::string, std::string> install(const fs::path& profile, std::string_view index_setting,
                                                std::uint64_t position, const std::optional<std::string>& expected_id) {
    ProfileClaim claim(profile);
    if (!claim.held())
        return std::unexpected(std::string("Another mod is being installed into this profile. Wait until it is done."));

    const http::Agent a = agent();
    auto read = read_index(a, index_address(index_setting));
    if (!read) return std::unexpected(std::move(read.error()));
    const auto& mods = read->index.mods;
    if (position >= mods.size()) return std::unexpected(std::string("That mod is no longer in the index."));
    const quillane::Entry& entry = mods[position];
    const std::string label = entry.label();
    // The index may have changed since the page listed it: never install another mod
    // than the one the user chose.
    if (expected_id && text::to_lower(*expected_id) != text::to_lower(label))
        return std::unexpected(std::string("That mod is no longer in the index."));

    const std::string web = web_address();
    auto json_address = quillane::release_url(entry, "mod.json", web);
    if (json_address.empty()) return std::unexpected(label + ": the entry names no mod");
    auto bytes = get(a, json_address, MOD_JSON_LIMIT);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto record = quillane::parse_mod_json(*bytes);
    if (!record) return std::unexpected("mod.json: " + record.error());
    if (text::to_lower(record->id) != text::to_lower(label))
        return std::unexpected("The index's mod " + label + " points at another mod (" + record->id + ").");

    // The package goes straight to disk, so the temporary folder comes first.
    auto temp = tempdir_in(profile);
    if (!temp) return std::unexpected(std::move(temp.error()));
    RemoveLater cleanup{*temp};

    const fs::path package = *temp / "mod.bw";
    auto saved = get_to_file(a, quillane::release_url(entry, "mod.bw", web), PACKAGE_LIMIT, package);
    if (!saved) return std::unexpected(std::move(saved.error()));

    std::optional<std::string> icon;
    if (record->icon && record->icon->kind == quillane::IconRef::Kind::file) {
        auto png = get(a, quillane::release_url(entry, "icon.png", web), ICON_LIMIT);
        if (!png) return std::unexpected(std::move(png.error()));
        icon = std::move(*png);
    }

    auto checked = quillane::verify(*record, quillane::PackageFile{package, saved->size, saved->sha256}, icon, *temp);
    if (!checked) return std::unexpected("The download does not match its mod.json: " + checked.error());

    return mods::install_package(profile, package, record->id, record->version, record->name);
}

}  // namespace catalog
