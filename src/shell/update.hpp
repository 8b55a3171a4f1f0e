// The updater plugin's commands, on threads of their own: check, download, install
// and download_and_install. They know the page only through the channel they are
// given.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/commands.hpp"
#include "selfupdate/updater.hpp"

namespace orvex::shell::update {

// Sends one event to a page channel; from any thread.
using Send = std::function<void(std::string event, nlohmann::json data)>;
// The sender to the page channel `handler` of the document loaded now.
using Channel = std::function<Send(std::uint64_t handler)>;

class Commands {
public:
    // `config.program` is empty when the program file cannot be found; `blocked`
    // says why the program file may not be replaced now.
    Commands(selfupdate::Config config, std::function<std::optional<std::string>()> blocked, Channel channel);

    // Answers the command `what`; false (and no answer) when there is none of that name.
    bool run(std::string_view what, const core::commands::Args& args, const core::commands::Reply& reply);
    // Removes a download that was fetched but not installed (at quit).
    void discard() {
        if (updater_) updater_->discard();
    }

private:
    selfupdate::Config config_;
    std::function<std::optional<std::string>()> blocked_;
    Channel channel_;
    std::unique_ptr<selfupdate::Updater> updater_;  // made on the first command that may run
};

}  // namespace orvex::shell::update
