/*
 * Runs the self-update on top of the manifest, version and minisign code. check fetches a
 * size-capped manifest and returns an Update for a newer version. download streams the program
 * into a held temporary file in the program's folder and verifies it. install copies the program's
 * mode onto that file, renames it over the program and writes a version note. Updater numbers the
 * offers and looks offers and files up by number; work_ allows one long operation at a time, and
 * mu_ guards the maps and the in-progress path.
 */
#include "selfupdate/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <vector>

#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "selfupdate/manifest.hpp"
#include "selfupdate/minisign.hpp"
#include "selfupdate/semver.hpp"

namespace orvex::selfupdate {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t PIECE = 64 * 1024;

std::string mib(std::uint64_t bytes) {
    // Whole MiB print as MiB, anything else as bytes: 512 << 20 gives "512 MiB", and 1000000 gives
    // "1000000 bytes".
    if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

std::string refused(std::string_view reason) { return "The update was refused: " + std::string(reason) + "."; }

std::expected<releases::http::Response, std::string> fetch(const Config& c, const std::string& url,
                                                           std::string_view what) {
    releases::http::Request req{url, {{"Accept", "application/octet-stream, application/json"}}, c.user_agent};
    auto r = releases::http::get(c.agent, std::move(req));
    if (!r) return std::unexpected("The " + std::string(what) + " could not be downloaded: " + r.error());
    // Any status of 400 or above counts as a failure, and the body of such an answer is never
    // read.
    if (r->status() >= 400)
        return std::unexpected("The " + std::string(what) + " could not be downloaded: the server answered " +
                               std::to_string(r->status()) + ".");
    return std::move(*r);
}

std::optional<std::uint64_t> content_length(const releases::http::Response& r) {
    auto v = r.header("Content-Length");
    if (!v) return std::nullopt;
    std::uint64_t n = 0;
    auto [p, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    // A missing or malformed length gives none; the download then runs without an announced size
    // and relies on the cap enforced while saving.
    if (ec != std::errc{} || p != v->data() + v->size()) return std::nullopt;
    return n;
}

std::expected<minisign::PublicKey, std::string> public_key(const Config& c) {
    // The configured key is base64 of a whole key file, and that file itself holds a base64 line,
    // so the key is decoded twice: here and inside parse_public_key.
    auto text = minisign::base64_decode(c.pubkey);
    if (!text) return std::unexpected("The launcher's update key is not valid: " + text.error() + ".");
    auto key = minisign::parse_public_key(*text);
    if (!key) return std::unexpected("The launcher's update key is not valid: " + key.error() + ".");
    return key;
}

std::expected<minisign::Signature, std::string> signature(const Update& u) {
    auto text = minisign::base64_decode(u.signature);
    if (!text) return std::unexpected(refused("the signature is " + text.error()));
    auto sig = minisign::parse_signature(*text);
    if (!sig) return std::unexpected(refused(sig.error()));
    return sig;
}

// Both the temporary download and the final rename happen in the program's folder, so the update
// needs write access to that folder.
bool writable_folder(const fs::path& program) { return ::access(program.parent_path().c_str(), W_OK) == 0; }

class TempFile {
public:
    explicit TempFile(fs::path p) : path_(std::move(p)) {}
    // Unlinks the file unless keep() was called, so every early return in download removes its
    // partial file.
    ~TempFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const fs::path& path() const { return path_; }
    void keep() { path_.clear(); }

private:
    fs::path path_;
};

// For /opt/orvex/launcher this gives ".launcher.update-", the prefix used both by new downloads
// and by the leftover scan.
std::string update_prefix(const fs::path& program) { return "." + program.filename().string() + ".update-"; }

// Removes the downloads beside the program that killed or ended launchers left;
// one a running launcher holds stays. Done when a download starts, the one time
// the launcher writes there, so start-up never lists the program's folder.
void clear_leftovers(const fs::path& program) {
    const fs::path folder = program.parent_path();
    const std::string prefix = update_prefix(program);
    std::vector<std::string> names;
    std::error_code ec;
    // Names are collected before anything is removed, so the folder does not change under the
    // iterator; a listing error ends the scan quietly.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (auto name = it->path().filename().string(); name.starts_with(prefix)) names.push_back(std::move(name));
    for (const auto& name : names) (void)files::remove_unheld(folder / name);
}

// A new temporary file for the download under `prefix`, created and held: the
// hold is taken without waiting and the name checked after it, since another
// launcher's clearing may take a name between its create and the hold.
std::expected<std::pair<fs::path, files::Fd>, std::string> held_temporary(const fs::path& prefix) {
    for (int attempt = 0;; ++attempt) {
        std::string name = prefix.string() + "XXXXXX";
        // O_CLOEXEC keeps the descriptor from leaking into started processes such as the package
        // query.
        files::Fd fd(::mkostemp(name.data(), O_CLOEXEC));
        if (fd.get() < 0) return std::unexpected(files::os_error(errno));
        if (files::hold_name(fd.get(), name)) return std::pair{fs::path(std::move(name)), std::move(fd)};
        // After 101 failed holds it gives up with EBUSY rather than looping forever.
        if (attempt >= 100) return std::unexpected(files::os_error(EBUSY));
    }
}

fs::path installed_note(const fs::path& program) {
    // Example: /opt/orvex/launcher notes into /opt/orvex/.launcher.installed-version, which does
    // not match the update prefix, so leftover clearing leaves it alone.
    return program.parent_path() / ("." + program.filename().string() + ".installed-version");
}

// Whether the package manager knows the program file as one of a package's
// (asked through its query tool, which fails for a file no package owns).
bool owned_by_package(const Config& c) {
    // Without a process starter, or when dpkg-query cannot be started, the file counts as unowned;
    // only an exit status of 0 means a package owns it.
    if (!c.processes) return false;
    process::Options quiet;
    quiet.search_path = true;
    quiet.in = quiet.out = quiet.err = process::Options::null;
    auto pid = c.processes->start("dpkg-query", {"--search", "--", c.program.string()}, quiet);
    if (!pid) return false;
    auto status = c.processes->wait(*pid);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Why the launcher leaves replacing its program to the package manager, or none.
std::optional<std::string> managed_by_packages(const Config& c) {
    // Checked cheapest first: the package query runs only when the build flag and the folder test
    // both pass.
    if (c.packaged) return "it was built for a package";
    if (!writable_folder(c.program)) return "its folder " + c.program.parent_path().string() + " is not writable";
    if (owned_by_package(c)) return "its program file " + c.program.string() + " belongs to a package";
    return std::nullopt;
}

}  // namespace

std::string endpoint_on(std::string_view configured, std::string_view web) {
    auto scheme = configured.find("://");
    if (scheme == std::string_view::npos || !releases::http::origin(configured)) return std::string(configured);
    auto path = configured.find('/', scheme + 3);
    return std::string(web) + std::string(path == std::string_view::npos ? "" : configured.substr(path));
}

std::expected<std::optional<Update>, std::string> check(const Config& c) {
    // Faults in the config, such as a bad key or an unparsable own version, fail before any
    // network request is made.
    ORVEX_TRY(key, public_key(c));
    auto current = parse_version(c.current_version);
    if (!current)
        return std::unexpected("The launcher's own version \"" + c.current_version + "\" is not a semantic version.");

    ORVEX_TRY(r, fetch(c, c.endpoint, "update manifest"));
    std::string body;
    std::vector<char> buf(PIECE);
    for (;;) {
        auto n = r->read(buf.data(), buf.size());
        if (!n) return std::unexpected("The update manifest could not be downloaded: " + n.error());
        if (*n == 0) break;
        // The cap is checked before appending, so a body of exactly max_manifest bytes is accepted
        // and one byte more is not.
        if (body.size() + *n > c.max_manifest)
            return std::unexpected("The update manifest is larger than " + mib(c.max_manifest) + ".");
        body.append(buf.data(), *n);
    }
    auto m = parse_manifest(body, c.platform);
    if (!m) return std::unexpected("The update manifest cannot be read: " + m.error() + ".");
    auto offered = parse_version(m->version);
    if (!offered)
        return std::unexpected("The update manifest names the version \"" + m->version +
                               "\", which is not a semantic version.");
    // A current or older offer returns none before the platform entry or package ownership is
    // looked at, so those only fail when there is something to install.
    if (compare(*offered, *current) <= 0) return std::nullopt;
    if (!m->platform)
        return std::unexpected("Version " + m->version + " of the launcher offers nothing for " + c.platform + ".");
    if (auto why = managed_by_packages(c))
        return std::unexpected("Version " + m->version + " is out, but the launcher cannot update itself: " + *why +
                               ", so the launcher is managed by the system's package manager. Update it there.");
    return Update{m->version, c.current_version, m->notes, m->pub_date, m->platform->url, m->platform->signature};
}

std::expected<Downloaded, std::string> download(const Config& c, const Update& u, const Events& events,
                                                const std::function<void(const fs::path&)>& made) {
    ORVEX_TRY(key, public_key(c));
    ORVEX_TRY(sig, signature(u));
    // A signature by another key cannot pass: refuse before downloading anything.
    if (sig->id != key->id)
        return std::unexpected(refused("the signature was made with another key (key id " +
                                       minisign::key_id_text(sig->id) + ", expected " + minisign::key_id_text(key->id) +
                                       ")"));

    clear_leftovers(c.program);
    ORVEX_TRY(r, fetch(c, u.url, "update"));
    const auto length = content_length(*r);
    // A declared length over the cap fails before any file is made; save enforces the same cap on
    // the bytes actually received.
    if (length && *length > c.max_program)
        return std::unexpected("The update is larger than " + mib(c.max_program) + ".");

    auto made_file = held_temporary(c.program.parent_path() / update_prefix(c.program));
    if (!made_file) return std::unexpected("The update cannot be saved beside the launcher: " + made_file.error());
    auto [name, lock] = std::move(*made_file);
    // Declared after the hold, so a failure unlinks the file while it is still held.
    TempFile temp(name);
    // The name is reported before any byte is written, so the caller can remove the file if the
    // launcher ends mid-download.
    if (made) made(temp.path());

    if (events.started) events.started(length);
    auto saved = releases::http::save(*r, lock.get(), c.max_program, events.chunk);
    if (!saved) {
        switch (saved.error().kind) {
            case releases::http::SaveError::Kind::too_large:
                return std::unexpected("The update is larger than " + mib(c.max_program) + ".");
            case releases::http::SaveError::Kind::network:
                return std::unexpected("The update could not be downloaded: " + saved.error().text);
            case releases::http::SaveError::Kind::disk:
            // Disk errors and refusals both fall through to the saving message below.
            case releases::http::SaveError::Kind::refused: break;
        }
        return std::unexpected("The update cannot be saved beside the launcher: " + saved.error().text);
    }
    if (events.finished) events.finished();

    if (auto v = minisign::verify_file(c.files, *key, *sig, temp.path()); !v)
        return std::unexpected(refused(v.error()));
    // Only a verified file survives: keep() stops the unlink, and the lock moves into the result
    // so the file stays held.
    temp.keep();
    return Downloaded{name, std::move(lock)};
}

std::expected<void, std::string> install(const Config& c, const fs::path& verified, std::string_view version) {
    // Package management is asked again at install time, since things may have changed after the
    // check; every failure below also removes the verified file.
    if (auto why = managed_by_packages(c)) {
        ::unlink(verified.c_str());
        return std::unexpected("The launcher cannot replace itself: " + *why + ".");
    }
    struct stat st {};
    if (::stat(c.program.c_str(), &st) != 0) {
        int err = errno;
        ::unlink(verified.c_str());
        return std::unexpected("The launcher's program file cannot be read: " + files::os_error(err));
    }
    // Only the permission bits (07777) are copied, setuid and sticky included. A rename within one
    // folder swaps the program in a single step rather than writing over it.
    if (::chmod(verified.c_str(), st.st_mode & 07777) != 0 || ::rename(verified.c_str(), c.program.c_str()) != 0) {
        int err = errno;
        ::unlink(verified.c_str());
        return std::unexpected("The update cannot replace the launcher: " + files::os_error(err));
    }
    // The rename is the update: make it last through a crash. It is done either
    // way, so a failed flush fails nothing.
    (void)files::sync_folder(c.program.parent_path());
    // Without the note a program that still reports the old version would be
    // offered, fetched and installed again at every start.
    (void)files::write_atomic(installed_note(c.program), version, 0644);
    return {};
}

std::optional<std::string> installed_but_not_running(const Config& c) {
    const auto note = installed_note(c.program);
    // The note is unlinked right after reading, whatever the result, so only the first start after
    // an install reports it.
    auto text = c.files.read(note, 256, files::Links::refuse);
    ::unlink(note.c_str());
    if (!text) return std::nullopt;
    auto installed = parse_version(*text);
    auto running = parse_version(c.current_version);
    // Example: a note of "1.3.0" while running 1.2.0 returns "1.3.0"; running 1.3.0 or higher, or
    // either text failing to parse, gives none.
    if (!installed || !running || compare(*running, *installed) >= 0) return std::nullopt;
    return *text;
}

Updater::Updater(Config config, Blocked blocked) : config_(std::move(config)), blocked_(std::move(blocked)) {
    // The note is read once here, so later offers are compared against not_running_ even though
    // the file is already gone.
    not_running_ = installed_but_not_running(config_);
}

Updater::~Updater() { discard(); }

void Updater::discard() {
    std::lock_guard lock(mu_);
    // Held downloads are removed under mu_; the download under way is removed through the path its
    // made callback stored.
    for (const auto& [rid, file] : downloaded_) ::unlink(file.path.c_str());
    downloaded_.clear();
    if (!downloading_.empty()) ::unlink(downloading_.c_str());
}

std::optional<std::string> Updater::refusal() const { return blocked_ ? blocked_() : std::nullopt; }

std::optional<std::string> Updater::failed_before(const Update& u) const {
    // Only an offer with exactly the noted version string is refused; any other version is fetched
    // normally.
    if (!not_running_ || *not_running_ != u.version) return std::nullopt;
    return "Version " + u.version + " was installed, but the launcher restarted as version " + config_.current_version +
           ": the update does not carry the version it was offered as.";
}

std::expected<Downloaded, std::string> Updater::fetch(const Update& u, const Events& events) {
    if (auto why = failed_before(u)) return std::unexpected(*why);
    // The callback runs inside download, so downloading_ is set under mu_ where discard can see
    // it; it is cleared afterwards whatever the result.
    auto file = selfupdate::download(config_, u, events, [this](const fs::path& p) {
        std::lock_guard lock(mu_);
        downloading_ = p;
    });
    std::lock_guard lock(mu_);
    downloading_.clear();
    return file;
}

std::expected<std::optional<std::pair<std::uint64_t, Update>>, std::string> Updater::check() {
    ORVEX_TRY(u, selfupdate::check(config_));
    if (!*u) return std::nullopt;
    std::lock_guard lock(mu_);
    // Numbers start at 1 and grow with every check that finds an update, even for the same
    // version; offers are never erased here.
    const std::uint64_t rid = next_rid_++;
    offers_.emplace(rid, **u);
    return std::pair{rid, std::move(**u)};
}

std::expected<Update, std::string> Updater::offer(std::uint64_t rid) {
    std::lock_guard lock(mu_);
    auto it = offers_.find(rid);
    if (it == offers_.end())
        return std::unexpected(std::string("No update with that id was offered. Check for updates again."));
    return it->second;
}

std::expected<void, std::string> Updater::download(std::uint64_t rid, const Events& events) {
    // try_to_lock makes a second caller fail at once with ALREADY_RUNNING instead of waiting for
    // the running download or install.
    std::unique_lock work(work_, std::try_to_lock);
    if (!work) return std::unexpected(std::string(ALREADY_RUNNING));
    ORVEX_TRY(u, offer(rid));
    ORVEX_TRY(file, fetch(*u, events));
    std::lock_guard lock(mu_);
    // Downloading the same offer again removes the earlier file before the new one takes its
    // place.
    if (auto old = downloaded_.find(rid); old != downloaded_.end()) ::unlink(old->second.path.c_str());
    downloaded_[rid] = std::move(*file);
    return {};
}

std::expected<void, std::string> Updater::install(std::uint64_t rid) {
    std::unique_lock work(work_, std::try_to_lock);
    if (!work) return std::unexpected(std::string(ALREADY_RUNNING));
    ORVEX_TRY(u, offer(rid));
    Downloaded file;
    {
        std::lock_guard lock(mu_);
        auto it = downloaded_.find(rid);
        if (it == downloaded_.end()) return std::unexpected(std::string("The update has not been downloaded."));
        if (auto why = refusal()) return std::unexpected(*why);  // the file stays for a later try
        // Once moved out, the file is no longer in downloaded_, so discard no longer removes it;
        // install unlinks it itself on failure.
        file = std::move(it->second);
        downloaded_.erase(it);
    }
    return selfupdate::install(config_, file.path, u->version);
}

std::expected<void, std::string> Updater::download_and_install(std::uint64_t rid, const Events& events) {
    std::unique_lock work(work_, std::try_to_lock);
    if (!work) return std::unexpected(std::string(ALREADY_RUNNING));
    ORVEX_TRY(u, offer(rid));
    // blocked_ is asked before downloading, so nothing is fetched while it gives a reason.
    if (auto why = refusal()) return std::unexpected(*why);
    ORVEX_TRY(file, fetch(*u, events));
    // A game may have started during the download.
    if (auto why = refusal()) {
        ::unlink(file->path.c_str());
        return std::unexpected(*why);
    }
    // This file never enters downloaded_, so after the download has finished discard no longer
    // sees it.
    return selfupdate::install(config_, file->path, u->version);
}

}  // namespace orvex::selfupdate
