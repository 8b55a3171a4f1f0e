// A file that cannot be removed, for root too: a removal that really fails.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace orvex::testtempdir {

// Marks a file immutable (what `chattr +i` sets), which stops its removal whoever
// asks; undone when the guard goes. None where the file system or the process cannot
// set it (a container without CAP_LINUX_IMMUTABLE): the caller skips. A user, whom a
// folder without write permission stops, gets that instead.
class Unremovable {
public:
    static std::optional<Unremovable> make(const std::filesystem::path& file) {
        if (set_immutable(file, true)) return Unremovable(file, false);
        if (::geteuid() == 0) return std::nullopt;
        std::error_code ec;
        std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove, ec);
        if (ec) return std::nullopt;
        return Unremovable(file, true);
    }
    Unremovable(Unremovable&& o) noexcept : file_(std::exchange(o.file_, {})), by_folder_(o.by_folder_) {}
    Unremovable& operator=(Unremovable&&) = delete;
    ~Unremovable() { undo(); }

    // The text the failed removal gives.
    std::string error() const {
        return by_folder_ ? "Permission denied (os error 13)" : "Operation not permitted (os error 1)";
    }
    // Removable again (before the test looks at what is left, or at its end).
    void undo() {
        if (file_.empty()) return;
        if (by_folder_) {
            std::error_code ec;
            std::filesystem::permissions(file_.parent_path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ec);
        } else {
            (void)set_immutable(file_, false);
        }
        file_.clear();
    }

private:
    Unremovable(std::filesystem::path file, bool by_folder) : file_(std::move(file)), by_folder_(by_folder) {}

    static bool set_immutable(const std::filesystem::path& file, bool on) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    std::filesystem::path file_;
    bool by_folder_;
};

}  // namespace orvex::testtempdir
