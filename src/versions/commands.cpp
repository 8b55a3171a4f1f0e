#include "versions/commands.hpp"

#include "core/app.hpp"
#include "core/host.hpp"
#include "versions/install.hpp"
#include "versions/remote.hpp"
#include "versions/versions.hpp"

namespace versions {

namespace {

std::string payload(const nlohmann::json& j) {
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::expected<nlohmann::ordered_json, std::string> list_remote(App& app) {
    const Settings s = app.settings();
    const auto ids = installed(app.layout);
    auto token = s.token.empty() ? std::nullopt : std::optional<std::string>(s.token);
    install::clear_leftovers(app.services.claims, app.layout.root);
    auto list = remote::list(app.services.http, app.layout.root, s.repo, token);
    if (!list) return std::unexpected(list.error());
    return remote::rows(*list, ids, s.pre_releases);
}

std::expected<void, std::string> install_version(App& app, shell::Host& host, std::string_view tag) {
    const auto root = app.layout.root;
    const Settings s = app.settings();
    auto done = install::install_blocking(app.services.claims, app.services.http, root, s, tag, [&](std::string_view text) {
        host.emit("install-progress", payload(nlohmann::json::array({std::string(tag), std::string(text)})));
    });
    if (!done) return std::unexpected(done.error());
    host.emit("version-installed", "null");
    return {};
}

std::expected<void, std::string> remove(App& app, std::string_view id) { return remove_version(app.layout, id); }

}  // namespace versions
