#include "core/app.hpp"
#include "core/core_commands.hpp"
#include "core/profile.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/process.hpp"

namespace orvex::core {

namespace {

// Starts the desktop opener on `folder`; it is reaped in the background.
std::expected<void, std::string> start_opener(process::Starter& processes, const std::filesystem::path& folder) {
    process::Options options;
    options.search_path = true;
    auto pid = processes.start("xdg-open", {folder.native()}, options);
    // The system's text alone ("No such file or directory") would seem to be about the folder.
    if (!pid) return std::unexpected("xdg-open: " + pid.error());
    processes.reap_later(*pid);
    return {};
}

}  // namespace

std::expected<void, std::string> cmd::open_folder(App& app, std::string_view what,
                                                  const std::optional<std::string>& profile) {
    std::filesystem::path folder;
    if (what == "root") {
        folder = app.layout.root;
    } else if ((what == "profile" || what == "saves" || what == "mods") && profile) {
        ORVEX_CHECK(profile::get(app.services.files, app.layout, *profile));
        folder = app.layout.profile(*profile);
        if (what != "profile") folder /= what;
    } else {
        return std::unexpected("Unknown folder.");
    }
    // A profile's folders are made one level only: a profile deleted meanwhile does not
    // come back. The system's text is the answer as it is.
    ORVEX_CHECK(what == "root" ? files::create_dirs(folder) : files::create_dir(folder));
    return start_opener(*app.services.processes, folder);
}

}  // namespace orvex::core
