// An exclusive hold on a folder for as long as the work in it runs: flock on the
// folder, which the system drops when the holding process ends. A folder nobody
// holds was left by work that ended, or by a launcher that was killed.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "orvex/files.hpp"

namespace orvex::files {

class FolderHold {
public:
    // Takes the hold, or none when another hold (of this or any process) has the
    // folder, or when it is not a folder: a link there is not followed.
    static std::optional<FolderHold> take(const std::filesystem::path& dir);
    FolderHold(FolderHold&&) noexcept = default;
    FolderHold& operator=(FolderHold&&) noexcept = default;

private:
    explicit FolderHold(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
};

}  // namespace orvex::files
