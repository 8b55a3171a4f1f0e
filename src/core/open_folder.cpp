#include "core/app.hpp"
#include "core/core_commands.hpp"
#include "core/profile.hpp"
#include "orvex/fs.hpp"
#include "orvex/process.hpp"

namespace core {

namespace {

// Starts the desktop opener on `folder`; it is reaped in the background.
std::expected<void, std::string> start_opener(const std::filesystem::path& folder) {
    proc::Options options;
    options.search_path = true;
    auto pid = proc::start("xdg-open", {folder.native()}, options);
    if (!pid) return std::unexpected(pid.error());
    proc::reap_later(*pid);
    return {};
}

}  // namespace

std::expected<void, std::string> open_folder(App& app, std::string_view what,
                                             const std::optional<std::string>& profile) {
    std::filesystem::path folder;
    if (what == "root") {
        folder = app.layout.root;
    } else if ((what == "profile" || what == "saves" || what == "mods") && profile) {
        if (auto p = profile::get(app.layout, *profile); !p) return std::unexpected(p.error());
        folder = app.layout.profile(*profile);
        if (what != "profile") folder /= what;
    } else {
        return std::unexpected("Unknown folder.");
    }
    if (auto made = fsx::create_dirs(folder); !made) return made;
    return start_opener(folder);
}

}  // namespace core
