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
#include "orvex/hold.hpp"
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

std::expected<void, std::string> write_file(const fs::path& file, std::string_view bytes) {
    files::Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd.get() < 0) return std::unexpected(files::os_error(errno));
    ORVEX_CHECK(files::write_all(fd.get(), bytes));
    if (::close(fd.release()) != 0) return std::unexpected(files::os_error(errno));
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
    // First: a mod a killed install had put aside is back in its place before
    // the earlier install is looked for and the name checked.
    mods::clear_leftovers(profile);

    // An earlier install of the same mod keeps its folder name and its place.
    fs::path target;
    std::string folder;
    for (const char* parent : {"mods", "mods-disabled"}) {
        for (const auto& sub : mods::mod_folders(profile / parent)) {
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

    // Built beside the target and renamed in whole: a kill leaves the old mod or
    // the new one, and a staging folder no listing shows. `mods` is made (one level)
    // only while the profile is there.
    ORVEX_CHECK(files::create_dir(target.parent_path()));
    ORVEX_TRY(staged, files::StagedDir::begin(target));
    ORVEX_CHECK(modpack::package::unpack(reader, package, staged->path()));
    ORVEX_CHECK(write_file(staged->path() / mods::marker_file, marker_text(id, version)));
    ORVEX_CHECK(staged->commit(files::Existing::replace));
    return folder;
}

std::expected<TempFolder, std::string> TempFolder::take(const fs::path& profile) {
    const fs::path dir = profile / TEMP_FOLDER;
    std::error_code ec;
    // A folder another launcher's install holds is not taken from under it.
    if (fs::is_directory(fs::symlink_status(dir, ec)) && !files::FolderHold::take(dir))
        return std::unexpected(installing_text({}));
    (void)files::remove_tree(dir);
    // Held open, so the folder is removed from the profile wherever it was renamed to.
    files::Fd owner(::open(profile.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (owner.get() < 0) return std::unexpected(files::os_error(errno));
    // One level: a profile deleted meanwhile is not made again.
    ORVEX_CHECK(files::create_dir(dir));
    auto hold = files::FolderHold::take(dir);
    if (!hold) return std::unexpected(installing_text({}));
    return TempFolder(dir, std::move(owner), std::move(*hold));
}

TempFolder::~TempFolder() {
    if (!dir_.empty()) (void)files::remove_tree(profile_, dir_.filename());
}

void clear_leftovers(const fs::path& profiles) {
    for (const fs::path& profile : files::subdirs(profiles)) (void)files::remove_unheld(profile / TEMP_FOLDER);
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
    ORVEX_TRY(temp, TempFolder::take(profile));

    const fs::path package = temp->path() / "mod.bw";
    ORVEX_TRY(saved, get_to_file(client, a, catalogformat::release_url(entry, "mod.bw", web), PACKAGE_LIMIT, package));

    std::optional<std::string> icon;
    if (record->icon && record->icon->kind == catalogformat::IconRef::Kind::file) {
        ORVEX_TRY(png, get(client, a, catalogformat::release_url(entry, "icon.png", web), ICON_LIMIT));
        icon = std::move(*png);
    }

    auto checked = catalogformat::verify(
        reader, *record, catalogformat::PackageFile{package, saved->size, saved->sha256}, icon, temp->path());
    if (!checked) return std::unexpected("The download does not match its mod.json: " + checked.error());

    return catalog::install_package(reader, profile, package, record->id, record->version, record->name);
}

}  // namespace orvex::catalog
