// Folders made, whole writes, temporary names, and files written atomically.
#include "files_detail.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace orvex::files {

using detail::folder_of;
using detail::is_dir;
using detail::same_file;
using detail::temp_name;
using detail::TEMP_PREFIX;

// Makes the folder and any missing ancestors. It recurses upward only when mkdir reports ENOENT,
// meaning a parent is missing. For "a/b/c" with nothing present, the order is: fail on c, recurse
// to b, recurse to a, make a, make b, then retry c.
std::expected<void, std::string> create_dirs(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    // The standard library reports a file in the folder's place as "Not a
    // directory"; mkdir itself says what is wrong.
    if (::mkdir(folder.c_str(), 0777) == 0) return {};
    // errno is saved because is_dir and the recursive call may overwrite it before it is reported.
    int err = errno;
    // Any other failure, EEXIST included, is success only when a directory now stands at the path.
    // An existing folder, or one made concurrently, passes; a plain file in its place reports
    // mkdir's own error.
    if (err != ENOENT) {
        if (is_dir(folder)) return {};
        return std::unexpected(os_error(err));
    }
    const std::filesystem::path parent = folder.parent_path();
    // At a root, or at a bare relative name, there is nothing above to create, so the original
    // ENOENT is returned.
    if (parent.empty() || parent == folder) return std::unexpected(os_error(err));
    ORVEX_CHECK(create_dirs(parent));
    // The retry also accepts a directory that another process created between the two mkdir calls.
    if (::mkdir(folder.c_str(), 0777) == 0 || is_dir(folder)) return {};
    return std::unexpected(os_error(errno));
}

// Single level only: a missing parent is reported as an error, not created.
std::expected<void, std::string> create_dir(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) return {};
    const int err = errno;
    if (err == EEXIST && is_dir(folder)) return {};
    return std::unexpected(os_error(err));
}

// Loops because write may accept fewer bytes than asked. write_call, when set, replaces ::write
// and must keep its contract: a byte count, or a negative value with errno set. For example, 10
// bytes taken as 6 then 4 move done from 0 to 6 to 10.
std::expected<void, std::string> write_all(int fd, std::string_view bytes, const WriteCall& write_call) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long n = write_call ? write_call(fd, bytes.data() + done, bytes.size() - done)
                                  : ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal interrupted the call before anything was written, so it is retried at the
            // same offset.
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        // A file that takes nothing has no room left.
        if (n == 0) return std::unexpected(os_error(ENOSPC));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

namespace {

// Returns 64 bits as exactly 16 zero-padded lowercase hex digits, the shape is_temp_name checks
// for. If getrandom fails or returns short, the bits come from the pid, a process-wide counter and
// the steady clock, mixed by xor. A name collision is then left to the retry loop in
// create_held_temp.
std::string random_hex() {
    std::uint64_t r = 0;
    if (::getrandom(&r, sizeof r, 0) != sizeof r) {
        static std::atomic<std::uint64_t> counter{0};
        r = (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1) ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(r));
    return out;
}

}  // namespace

namespace detail {

bool is_dir(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string temp_name() { return std::string(TEMP_PREFIX) + random_hex(); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int rename_new(const std::filesystem::path& from, const std::filesystem::path& to) {
    // With RENAME_NOREPLACE the kernel refuses an existing target with EEXIST. EINVAL means the
    // flag is unsupported; in that case lstat decides whether the target exists, so a dangling
    // symlink also counts, and a plain rename follows. Returns 0 or an errno value.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::expected<void, std::string> rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (const int err = rename_new(from, to); err != 0) return std::unexpected(os_error(err));
    return {};
}

// A bare file name such as "out.txt" has an empty parent, so "." stands for the current directory
// that open needs.
std::filesystem::path folder_of(const std::filesystem::path& p) {
    const std::filesystem::path parent = p.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// "a/b/" has an empty filename, so "a/b" is returned; "a/b" is returned unchanged.
std::filesystem::path without_trailing(const std::filesystem::path& target) {
    return target.has_filename() ? target : target.parent_path();
}

}  // namespace detail

// Accepts only what temp_name produces: the prefix followed by exactly 16 lowercase hex digits.
// Uppercase digits, or any other length, are rejected.
bool is_temp_name(std::string_view name) {
    return name.size() == TEMP_PREFIX.size() + 16 && name.starts_with(TEMP_PREFIX) &&
           name.substr(TEMP_PREFIX.size()).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Takes a non-blocking exclusive flock, then checks that the path still names the same inode as
// fd. It fails if someone else holds the lock, or if the name was unlinked or replaced in between,
// so a lock on an orphaned inode never counts. lstat means a symlink at the path never matches.
bool hold_name(int fd, const std::filesystem::path& path) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct stat by_fd {
    }, by_name{};
    return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 && same_file(by_fd, by_name);
}

// fsync on the directory itself makes a rename or creation inside it durable.
std::expected<void, std::string> sync_folder(const std::filesystem::path& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) return std::unexpected(os_error(errno));
    return {};
}

// Tries up to 101 fresh random names (attempts 0 to 100), each created exclusively relative to
// parent_fd. EEXIST and a lost lock race are retried; a lost race ends in EBUSY once attempts run
// out. Any other open error is returned at once.
std::expected<std::pair<Fd, std::filesystem::path>, std::string> detail::create_held_temp(
    int parent_fd, const std::filesystem::path& parent, unsigned mode) {
    for (int attempt = 0;; ++attempt) {
        const std::string name = temp_name();
        // O_EXCL: a name another writer (or anything else) holds is never reused.
        Fd fd(::openat(parent_fd, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                       static_cast<mode_t>(mode)));
        if (fd.get() < 0) {
            if (errno == EEXIST && attempt < 100) continue;
            return std::unexpected(os_error(errno));
        }
        // The joined path is used for the identity check here and for the later rename; the file
        // itself was opened through parent_fd.
        std::filesystem::path path = parent / name;
        if (!hold_name(fd.get(), path)) {
            if (attempt < 100) continue;
            return std::unexpected(os_error(EBUSY));
        }
        return std::pair{std::move(fd), std::move(path)};
    }
}

// The folder descriptor is opened first and kept, so the temporary file is made and later unlinked
// in the same directory. mode goes to openat and so is narrowed by the umask.
std::expected<AtomicFile, std::string> AtomicFile::create(const std::filesystem::path& target, unsigned mode) {
    const std::filesystem::path parent = folder_of(target);
    Fd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent_fd.get() < 0) return std::unexpected(os_error(errno));
    ORVEX_TRY(made, detail::create_held_temp(parent_fd.get(), parent, mode));
    return AtomicFile(std::move(made->first), std::move(parent_fd), target, std::move(made->second));
}

// tmp_ is exchanged for an empty path so the moved-from object's destructor finds no name to
// unlink.
AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : fd_(std::move(o.fd_)),
      parent_(std::move(o.parent_)),
      target_(std::move(o.target_)),
      tmp_(std::exchange(o.tmp_, {})) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& o) noexcept {
    if (this != &o) {
        // Any temporary file this object already held is removed before it takes over the other
        // one.
        discard();
        fd_ = std::move(o.fd_);
        parent_ = std::move(o.parent_);
        target_ = std::move(o.target_);
        tmp_ = std::exchange(o.tmp_, {});
    }
    return *this;
}

AtomicFile::~AtomicFile() { discard(); }

// Can run repeatedly: once tmp_ is empty, only the descriptors are reset. The unlink comes before
// fd_ is released, so the lock is still held when the name goes away.
void AtomicFile::discard() {
    // Unlinked while still held, so no clearing sees it free in between; through the
    // folder it was made in, wherever that went meanwhile.
    if (!tmp_.empty()) ::unlinkat(parent_.get(), tmp_.filename().c_str(), 0);
    tmp_.clear();
    fd_ = Fd();
    parent_ = Fd();
}

std::expected<void, std::string> AtomicFile::write(std::string_view bytes, const WriteCall& write_call) {
    return write_all(fd_.get(), bytes, write_call);
}

// The data is fsynced before the rename, so the target never names a file whose contents are not
// yet on disk; the folder sync then makes the rename durable. Whether it succeeds or fails,
// discard runs afterwards, so on failure the temporary file is removed and the object is left
// empty.
std::expected<void, std::string> AtomicFile::commit() {
    auto done = [&]() -> std::expected<void, std::string> {
        if (::fsync(fd_.get()) != 0) return std::unexpected(os_error(errno));
        // Renamed while held: a clearing never takes the name in between.
        if (::rename(tmp_.c_str(), target_.c_str()) != 0) return std::unexpected(os_error(errno));
        // tmp_ is cleared right after the rename, so discard unlinks nothing even if the folder
        // sync fails; the target then already holds the new contents.
        tmp_.clear();
        return sync_folder(folder_of(target_));
    }();
    discard();
    return done;
}

// If the write fails, file is destroyed on return and its destructor removes the temporary file;
// the target is never touched.
std::expected<void, std::string> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                              unsigned mode) {
    ORVEX_TRY(file, AtomicFile::create(target, mode));
    ORVEX_CHECK(file->write(bytes));
    return file->commit();
}

}  // namespace orvex::files
