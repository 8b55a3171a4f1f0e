#include "orvex/hold.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvex::files {

std::optional<FolderHold> FolderHold::take(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return FolderHold(fd);
}

FolderHold::~FolderHold() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace orvex::files
