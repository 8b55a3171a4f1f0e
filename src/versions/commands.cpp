#include "versions/commands.hpp"

#include "core/app.hpp"
#include "core/host.hpp"
#include "core/seams.hpp"
#include "versions/install.hpp"
#include "versions/remote.hpp"
#include "versions/versions.hpp"

namespace {

using commands::Json;

std::string payload(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

commands::Result list_remote(const commands::Call& call) {
    const Settings s = call.app.settings();
    const auto ids = versions::installed(call.app.layout);
    auto token = s.token.empty() ? std::nullopt : std::optional<std::string>(s.token);
    install::clear_leftovers(call.app.layout.root);
    auto list = remote::list(call.app.layout.root, s.repo, token);
    if (!list) return std::unexpected(list.error());
    return remote::rows(*list, ids, s.pre_releases);
}

commands::Result install_version(const commands::Call& call) {
    auto tag = call.args.text("tag");
    if (!tag) return std::unexpected(tag.error());
    const auto root = call.app.layout.root;
    const Settings s = call.app.settings();
    auto done = install::install_blocking(root, s, *tag, [&](std::string_view text) {
        call.host.emit("install-progress", payload(nlohmann::json::array({*tag, std::string(text)})));
    });
    if (!done) return std::unexpected(done.error());
    call.host.emit("version-installed", "null");
    return Json(nullptr);
}

commands::Result remove_version(const commands::Call& call) {
    auto id = call.args.text("id");
    if (!id) return std::unexpected(id.error());
    auto r = versions::remove_version(call.app.layout, *id);
    if (!r) return std::unexpected(r.error());
    return Json(nullptr);
}

}  // namespace

void add_version_commands(commands::Table& table) {
    table.add("list_remote", commands::RunsOn::pool, list_remote);
    table.add("install_version", commands::RunsOn::pool, install_version);
    table.add("remove_version", commands::RunsOn::ui, remove_version);
}

void install_version_seams() {
    auto& h = seams::hooks();
    h.installed = [](const layout::Layout& l) { return versions::installed(l); };
    h.find_exe = [](const std::filesystem::path& folder) { return versions::find_exe(folder); };
}
