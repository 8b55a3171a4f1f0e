#include "versions/install.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <mutex>

#include "orvex/claims.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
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

// Unpacks whose targets share a staging name (0.2.8 and 0.2.9) must not overlap.
std::mutex unzip_mu;

std::string installing_text(std::string_view id) {
    return "Version " + std::string(id) + " is being installed already. Wait for it to finish.";
}

// Version ids whose install is under way in this process.
constexpr claims::Kind INSTALLING{"version-install", installing_text};

// The name the program is copied under until it is whole.
constexpr std::string_view PLACING = ".orvex.AppImage.tmp";

// An install that was killed while it placed the program left a version folder
// holding only the half-copied program: that version was never installed.
bool placing_leftover(const fs::path& version_dir) {
    std::error_code ec;
    if (fs::symlink_status(version_dir, ec).type() != fs::file_type::directory) return false;
    bool any = false;
    for (fs::directory_iterator it(version_dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() != PLACING) return false;
        any = true;
    }
    return !ec && any;
}

// An exclusive hold on a download folder for as long as its install runs: the
// system drops it when the process ends, so a folder nobody holds was left by a crash.
class FolderHold {
public:
    // Takes the hold, or none when another install (of any process) has it.
    static std::optional<FolderHold> take(const fs::path& dir) {
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return std::nullopt;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return std::nullopt;
        }
        return FolderHold(fd);
    }
    FolderHold(FolderHold&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    FolderHold& operator=(FolderHold&&) = delete;
    ~FolderHold() {
        if (fd_ >= 0) ::close(fd_);
    }

private:
    explicit FolderHold(int fd) : fd_(fd) {}
    int fd_;
};

std::expected<void, std::string> place_program(const fs::path& downloaded, const fs::path& version_dir) {
    std::error_code ec;
    fs::create_directories(version_dir, ec);
    if (ec) return std::unexpected(files::os_error(ec));
    // Copied under a name no lookup uses, and given its final name only when whole.
    const fs::path tmp = version_dir / PLACING;
    const fs::path final_path = version_dir / "orvex.AppImage";
    fs::copy_file(downloaded, tmp, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(files::os_error(ec));
    if (::chmod(tmp.c_str(), 0755) != 0) return std::unexpected(files::os_error(errno));
    fs::rename(tmp, final_path, ec);
    if (ec) return std::unexpected(files::os_error(ec));
    return {};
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
    if (text::ascii_lower(program.name).ends_with(".zip")) {
        std::lock_guard lock(unzip_mu);
        return versions::unzip(reader, program_path, version_dir);
    }
    return place_program(program_path, version_dir);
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
    if (placing_leftover(version_dir)) fs::remove_all(version_dir, ec);
    if (fs::exists(fs::symlink_status(version_dir, ec)))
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
        !FolderHold::take(dl_dir))
        return std::unexpected("Version " + *id + " is being installed already. Wait for it to finish.");
    fs::remove_all(dl_dir, ec);
    fs::create_directories(dl_dir, ec);
    if (ec) return std::unexpected(files::os_error(ec));
    auto hold = FolderHold::take(dl_dir);
    if (!hold) return std::unexpected("Version " + *id + " is being installed already. Wait for it to finish.");

    auto placed = fetch_and_place(dl_dir, version_dir, *program, *sums, token, progress, client, reader, agent);
    fs::remove_all(dl_dir, ec);
    if (!placed) {
        fs::remove_all(version_dir, ec);
        return std::unexpected(placed.error());
    }
    if (!versions::find_exe(version_dir)) {
        fs::remove_all(version_dir, ec);
        return std::unexpected("The download has no orvex program in it.");
    }
    return {};
}

void clear_leftovers(claims::Registry& claims, const fs::path& root) {
    std::error_code ec;
    const fs::path downloads = root / "launcher" / "downloads";
    for (fs::directory_iterator it(downloads, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        // An install of this process holds its id; one of another process holds the folder.
        auto claim = claims.take(INSTALLING, dir.filename().string());
        if (!claim) continue;
        auto hold = FolderHold::take(dir);
        if (!hold) continue;
        std::error_code rec;
        fs::remove_all(dir, rec);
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
