// The launcher's self-update without any user interface: asks the release
// manifest for a newer launcher, downloads it beside the program file, verifies
// its minisign signature and replaces the program file with one rename. It never
// replaces a program the package manager looks after, and remembers what it
// installed so that an update which restarts as the old version is not tried
// again and again.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "orvex/files.hpp"
#include "orvex/process.hpp"
#include "releases/http.hpp"

namespace orvex::selfupdate {

inline constexpr std::string_view PLATFORM = "linux-x86_64";
inline constexpr std::uint64_t MAX_MANIFEST = 1 << 20;      // 1 MiB
inline constexpr std::uint64_t MAX_PROGRAM = 512ull << 20;  // 512 MiB
// The refusal while another download or install holds the updater. The page tells
// it from other failures by these words (ALREADY_RUNNING in page/src/update/update.ts).
inline constexpr std::string_view ALREADY_RUNNING = "An update is already in progress.";

struct Config {
    std::string endpoint;           // address of latest.json
    std::string pubkey;             // base64 of the minisign public key file's text
    std::string current_version;    // the running launcher's
    std::filesystem::path program;  // the running launcher's program file
    std::string platform = std::string(PLATFORM);
    releases::http::Agent agent = releases::http::Agent::download();
    std::string user_agent = "orvex-launcher";
    std::uint64_t max_manifest = MAX_MANIFEST;
    std::uint64_t max_program = MAX_PROGRAM;
    files::Reader files;  // reads the download back to check its signature
    // Built for a package (ORVEX_PACKAGE): only the package manager replaces it.
    bool packaged = false;
    // Asks "dpkg-query --search" whether a package owns the program file; such a
    // program is left to the package manager too. None: nothing is asked.
    std::shared_ptr<process::Starter> processes;
};

struct Update {
    std::string version;  // as the manifest gives it
    std::string current_version;
    std::string notes;
    std::string date;
    std::string url;
    std::string signature;  // base64 of the signature file's text
};

struct Events {
    std::function<void(std::optional<std::uint64_t> content_length)> started;
    std::function<void(std::size_t chunk_length)> chunk;
    std::function<void()> finished;
};

// The configured address with its origin replaced by the hosting service's web
// host `web` ("scheme://host[:port]"); unchanged when it is not an http(s) address.
std::string endpoint_on(std::string_view configured, std::string_view web);

// None when the manifest offers no newer version. Fails when the manifest cannot be
// had or read, names no entry for this platform, or the package manager looks
// after the program (a package build, a file a package owns, a folder that is
// not writable).
std::expected<std::optional<Update>, std::string> check(const Config& config);

// A verified download waiting beside the program. It stays locked while this is
// alive, so that no other launcher clears it as a leftover.
struct Downloaded {
    std::filesystem::path path;
    files::Fd lock;
};

// Streams the update in 64 KiB pieces into a temporary file beside the program
// ("." + program name + ".update-XXXXXX", locked while it is written) and
// verifies it. Removes the file on any failure. `made` hears the file's name as
// soon as it exists. First clears the update files that killed or ended
// launchers left there; one a running launcher holds stays.
std::expected<Downloaded, std::string> download(const Config& config, const Update& update, const Events& events,
                                                const std::function<void(const std::filesystem::path&)>& made = {});

// Gives the verified file the program file's mode and renames it over the
// program, then notes the version it installed beside the program for the
// restarted launcher (see installed_but_not_running).
std::expected<void, std::string> install(const Config& config, const std::filesystem::path& verified,
                                         std::string_view version);

// Reads and removes the note an install left: the version installed when the
// running launcher reports a lower one (the update did not carry the version it
// was offered as), else none.
std::optional<std::string> installed_but_not_running(const Config& config);

// The shell's updater: numbers the offered updates for the page, keeps a
// downloaded file until it is installed, runs one download or install at a time,
// and refuses to replace the program while `blocked` gives a reason.
class Updater {
public:
    using Blocked = std::function<std::optional<std::string>()>;
    Updater(Config config, Blocked blocked);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    const Config& config() const { return config_; }

    // The offer and its number, or none when the launcher is current.
    std::expected<std::optional<std::pair<std::uint64_t, Update>>, std::string> check();
    std::expected<void, std::string> download(std::uint64_t rid, const Events& events);
    std::expected<void, std::string> install(std::uint64_t rid);
    std::expected<void, std::string> download_and_install(std::uint64_t rid, const Events& events);
    // Removes the downloads not installed, the one under way included: the
    // launcher is ending.
    void discard();

private:
    std::expected<Update, std::string> offer(std::uint64_t rid);
    std::optional<std::string> refusal() const;
    std::optional<std::string> failed_before(const Update& u) const;
    std::expected<Downloaded, std::string> fetch(const Update& u, const Events& events);

    Config config_;
    Blocked blocked_;
    std::mutex work_;  // one download or install at a time
    std::mutex mu_;
    std::uint64_t next_rid_ = 1;
    std::map<std::uint64_t, Update> offers_;
    std::map<std::uint64_t, Downloaded> downloaded_;
    std::filesystem::path downloading_;  // the file of the download under way
    // The version the last install brought, when this launcher restarted below it.
    std::optional<std::string> not_running_;
};

}  // namespace orvex::selfupdate
