#include "versions/install.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "orvex/claims.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/hold.hpp"
#include "orvex/text.hpp"
#include "releases/releases.hpp"
#include "releases/fallback.hpp"
#include "versions/remote.hpp"
#include "versions/versions.hpp"

namespace orvex::versions {

namespace fs = std::filesystem;

}  // namespace orvex::versions

namespace orvex::versions::install {

namespace {

std::string installing_text(std::string_view id) {
    return "Version " + std::string(id) + " is being installed already. Wait for it to finish.";
}

// Version ids whose install is under way in this process.
constexpr claims::Kind INSTALLING{"version-install", installing_text};

// The name older launchers copied the program under until it was whole; a
// version folder left holding only it is cleared at the next listing.
constexpr std::string_view PLACING = ".orvex.AppImage.tmp";

// The program is copied into a staging folder beside the version folder, which
// takes the version folder's place only once it is whole.
std::expected<void, std::string> place_program(const files::Reader& reader, const fs::path& downloaded,
                                               const fs::path& version_dir) {
    ORVEX_TRY(staged, files::StagedDir::begin(version_dir));
    const fs::path program = staged->path() / "orvex.AppImage";
    ORVEX_CHECK(files::copy_file(reader, downloaded, program, files::Existing::refuse));
    if (::chmod(program.c_str(), 0755) != 0) return std::unexpected(files::os_error(errno));
    return staged->commit(files::Existing::replace);
}

std::expected<void, std::string> fetch_and_place(const fs::path& dl_dir, const fs::path& version_dir,
                                                 const releases::Asset& program, const releases::Asset& sums,
                                                 const std::optional<std::string>& token, const Progress& progress,
                                                 const releases::http::Client& client, const files::Reader& reader,
                                                 const releases::http::Agent& agent) {
    progress("Downloading the checksums");
    const fs::path sums_path = dl_dir / "SHA256SUMS";
    ORVEX_CHECK(releases::fallback::download(client, sums, token, sums_path, std::nullopt, agent, files::MARKER_LIMIT));
    ORVEX_TRY(text, reader.read(sums_path, files::MARKER_LIMIT));
    if (!text::is_utf8(*text)) return std::unexpected("stream did not contain valid UTF-8");
    auto digest = releases::checksum_for(*text, program.name);
    if (!digest) return std::unexpected("SHA256SUMS has no entry for " + program.name + ".");

    progress("Downloading orvex");
    const fs::path program_path = dl_dir / program.name;
    ORVEX_CHECK(releases::fallback::download(client, program, token, program_path, digest, agent));

    progress("Unpacking");
    if (text::ascii_lower(program.name).ends_with(".zip")) return versions::unzip(reader, program_path, version_dir);
    return place_program(reader, program_path, version_dir);
}

}  // namespace

std::expected<void, std::string> install_blocking(claims::Registry& claims, const releases::http::Client& client,
                                                  const files::Reader& reader, const fs::path& root,
                                                  const core::Settings& settings, std::string_view tag,
                                                  const Progress& progress, const releases::http::Agent& agent) {
    auto id = versions::version_id(tag);
    if (!id) return std::unexpected("That version name cannot be installed.");
    ORVEX_TRY(claim, claims.take(INSTALLING, *id));

    clear_leftovers(claims, root);
    const fs::path version_dir = root / "versions" / *id;
    std::error_code ec;
    // A version folder without the program (one a killed install left) is not
    // installed, and the install replaces it. A file or a link there is refused.
    const auto there = fs::symlink_status(version_dir, ec).type();
    if (versions::find_exe(version_dir) || (there != fs::file_type::not_found && there != fs::file_type::directory))
        return std::unexpected("Version " + *id + " is already installed.");

    progress("Looking up the release");
    const std::optional<std::string> token =
        settings.token.empty() ? std::nullopt : std::optional<std::string>(settings.token);
    ORVEX_TRY(list, remote::list(client, reader, root, settings.repo, token));
    const releases::Release* release = nullptr;
    for (const auto& r : *list)
        if (r.tag_name == tag) {
            release = &r;
            break;
        }
    if (!release) return std::unexpected("The release is not in the list.");
    const auto* program = releases::pick_asset(*release, remote::THIS_SYSTEM);
    if (!program || program->name.find('/') != std::string::npos)
        return std::unexpected("The release has no file for this system.");
    const auto* sums = releases::pick_asset(*release, remote::CHECKSUMS);
    if (!sums) return std::unexpected("The release has no SHA256SUMS file, so the download cannot be checked.");

    const fs::path dl_dir = root / "launcher" / "downloads" / *id;
    // A folder another launcher's install still holds is not taken from under it.
    if (fs::exists(fs::symlink_status(dl_dir, ec)) && fs::is_directory(fs::symlink_status(dl_dir, ec)) &&
        !files::FolderHold::take(dl_dir))
        return std::unexpected("Version " + *id + " is being installed already. Wait for it to finish.");
    (void)files::remove_tree(dl_dir);
    ORVEX_CHECK(files::create_dirs(dl_dir));
    auto hold = files::FolderHold::take(dl_dir);
    if (!hold) return std::unexpected("Version " + *id + " is being installed already. Wait for it to finish.");

    // The versions folder belongs to the data root, which set-up made.
    ORVEX_CHECK(files::create_dir(root / "versions"));
    auto placed = fetch_and_place(dl_dir, version_dir, *program, *sums, token, progress, client, reader, agent);
    (void)files::remove_tree(dl_dir);
    ORVEX_CHECK(placed);
    if (!versions::find_exe(version_dir)) {
        (void)files::remove_tree(version_dir);
        return std::unexpected("The download has no orvex program in it.");
    }
    return {};
}

void clear_leftovers(claims::Registry& claims, const fs::path& root) {
    std::error_code ec;
    const fs::path downloads = root / "launcher" / "downloads";
    // A link in the downloads folder's place, or in one download folder's, is
    // removed itself: what it points at is never listed or cleared.
    if (fs::is_symlink(fs::symlink_status(downloads, ec))) (void)files::remove_tree(downloads);
    for (fs::directory_iterator it(downloads, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        std::error_code tec;
        if (!fs::is_directory(it->symlink_status(tec))) {
            (void)files::remove_tree(dir);
            continue;
        }
        // An install of this process holds its id; one of another process holds the folder.
        auto claim = claims.take(INSTALLING, dir.filename().string());
        if (!claim) continue;
        auto hold = files::FolderHold::take(dir);
        if (!hold) continue;
        (void)files::remove_tree(dir);
    }

    // Version folders: staging and put-aside folders nobody holds, the staging
    // folders of older launchers ("0.2.partial"), and the half-copied program they
    // left in a version folder.
    const fs::path versions = root / "versions";
    files::clear_leftovers(versions);
    for (fs::directory_iterator it(versions, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        std::error_code tec;
        if (dir.filename().native().ends_with(".partial")) {
            (void)files::remove_unheld(dir);
        } else if (fs::is_directory(it->symlink_status(tec)) && fs::exists(fs::symlink_status(dir / PLACING, tec)) &&
                   files::remove_unheld(dir / PLACING)) {
            fs::remove(dir, tec);  // only when nothing else is in it
        }
    }

    // Cache writes name their temporary file "releases-cache.json.PID-THREAD.tmp";
    // one whose process is gone was left by a crash.
    const std::string prefix = "releases-cache.json.";
    for (fs::directory_iterator it(root / "launcher", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
        const std::string pid_text = name.substr(prefix.size(), name.find('-', prefix.size()) - prefix.size());
        if (pid_text.empty() || pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
        const long pid = std::strtol(pid_text.c_str(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code rec;
        fs::remove(it->path(), rec);
    }
}

}  // namespace orvex::versions::install
