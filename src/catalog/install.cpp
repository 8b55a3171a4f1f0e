// orvex::catalog::install: download, check and unpack one catalogue mod into a profile.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "catalog/catalog.hpp"
#include "mods/add.hpp"
#include "mods/mods.hpp"
#include "modpack/package.hpp"
#include "orvex/claims.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/text.hpp"
#include "catalogformat/mod_json.hpp"
#include "catalogformat/release.hpp"

namespace orvex::catalog {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TEMP_FOLDER = ".quillane-download";

std::string installing_text(std::string_view) {
    return "Another mod is being installed into this profile. Wait until it is done.";
}

// Installs into one profile share its temporary folder, so only one may run at a time.
constexpr claims::Kind INSTALLING{"catalog-install", installing_text};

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
    if (fd < 0) return std::unexpected(files::os_error(errno));
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return std::unexpected(files::os_error(err));
        }
        done += static_cast<std::size_t>(w);
    }
    if (::close(fd) != 0) return std::unexpected(files::os_error(errno));
    return {};
}

// The marker: two keys, indented by two spaces, no line break after the brace.
std::string marker_text(std::string_view id, std::string_view version) {
    nlohmann::ordered_json j{{"id", id}, {"version", version}};
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::expected<std::string, std::string> install_package(const files::Reader& reader, const fs::path& profile,
                                                        const fs::path& package, std::string_view id,
                                                        std::string_view version, std::string_view name) {
    ORVEX_CHECK(modpack::package::inspect(reader, package));

    // An earlier install of the same mod keeps its folder name and its place.
    fs::path target;
    std::string folder;
    for (const char* parent : {"mods", "mods-disabled"}) {
        for (const auto& sub : files::subdirs(profile / parent)) {
            auto marker = mods::installed(reader, sub);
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
    if (auto r = modpack::package::unpack(reader, package, staging); !r) {
        fs::remove_all(staging, ec);
        return std::unexpected(std::move(r.error()));
    }
    ORVEX_CHECK(write_file(staging / mods::marker_file, marker_text(id, version)));
    ec.clear();
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
        ec.clear();
        fs::remove_all(target, ec);
        if (ec) return std::unexpected(files::os_error(ec));
    }
    fs::rename(staging, target, ec);
    if (ec) return std::unexpected(files::os_error(ec));
    return folder;
}

std::expected<fs::path, std::string> tempdir_in(const fs::path& profile) {
    const fs::path dir = profile / TEMP_FOLDER;
    std::error_code ec;
    fs::remove_all(dir, ec);
    ec.clear();
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(files::os_error(ec));
    return dir;
}

std::expected<std::string, std::string> install(claims::Registry& claims, const releases::http::Client& client,
                                                const files::Reader& reader, const fs::path& profile,
                                                std::string_view index_setting, std::uint64_t position,
                                                const std::optional<std::string>& expected_id) {
    ORVEX_TRY(claim, claims.take(INSTALLING, profile.lexically_normal().native()));

    const releases::http::Agent a = agent();
    ORVEX_TRY(read, read_index(client, a, index_address(client, index_setting)));
    const auto& mods = read->index.mods;
    if (position >= mods.size()) return std::unexpected(std::string("That mod is no longer in the index."));
    const catalogformat::IndexEntry& entry = mods[position];
    const std::string label = entry.label();
    // The index may have changed since the page listed it: never install another mod
    // than the one the user chose.
    if (expected_id && text::to_lower(*expected_id) != text::to_lower(label))
        return std::unexpected(std::string("That mod is no longer in the index."));

    const std::string web = web_address(client);
    auto json_address = catalogformat::release_url(entry, "mod.json", web);
    if (json_address.empty()) return std::unexpected(label + ": the entry names no mod");
    ORVEX_TRY(bytes, get(client, a, json_address, MOD_JSON_LIMIT));
    auto record = catalogformat::parse_mod_json(*bytes);
    if (!record) return std::unexpected("mod.json: " + record.error());
    if (text::to_lower(record->id) != text::to_lower(label))
        return std::unexpected("The index's mod " + label + " points at another mod (" + record->id + ").");

    // The package goes straight to disk, so the temporary folder comes first.
    ORVEX_TRY(temp, tempdir_in(profile));
    RemoveLater cleanup{*temp};

    const fs::path package = *temp / "mod.bw";
    ORVEX_TRY(saved, get_to_file(client, a, catalogformat::release_url(entry, "mod.bw", web), PACKAGE_LIMIT, package));

    std::optional<std::string> icon;
    if (record->icon && record->icon->kind == catalogformat::IconRef::Kind::file) {
        ORVEX_TRY(png, get(client, a, catalogformat::release_url(entry, "icon.png", web), ICON_LIMIT));
        icon = std::move(*png);
    }

    auto checked = catalogformat::verify(reader, *record,
                                         catalogformat::PackageFile{package, saved->size, saved->sha256}, icon, *temp);
    if (!checked) return std::unexpected("The download does not match its mod.json: " + checked.error());

    return catalog::install_package(reader, profile, package, record->id, record->version, record->name);
}

}  // namespace orvex::catalog
