/*
 * Locks a directory for exclusive use: it is opened without following a final symlink and flocked
 * without waiting, and nothing is returned if either step fails.
 */
#include "orvex/hold.hpp"

#include <fcntl.h>
#include <sys/file.h>

namespace orvex::files {

std::optional<FolderHold> FolderHold::take(const std::filesystem::path& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    return FolderHold(std::move(fd));
}

}  // namespace orvex::files
