/*
 * POSIX file helpers for the launcher. They open only regular files and read them up to a size
 * limit, copy files and folder trees, write files atomically through a held temporary file that is
 * renamed into place, and commit staged folders by exchange or, failing that, by putting the old
 * folder aside. Tree removal never follows links, and clear_leftovers removes or restores stale
 * temporaries. Temporary names are ".orvex-" plus 16 hex digits. Each creator holds an exclusive
 * flock on its temporary, and clear_leftovers touches only entries it can lock. Failures come back
 * as strings built by os_error.
 */
#include "orvex/files.hpp"
#include "orvex/expected.hpp"
#include "orvex/text.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <cstring>
#include <utility>
#include <vector>

namespace orvex::files {

// Owns a descriptor; -1 means none, so a moved-from or empty Fd closes nothing.
Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

// The old descriptor is closed before taking the other's; the source is left at -1.
Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

namespace {

// Components as the launcher compares them: repeated and trailing separators
// carry no meaning, and neither does "." except at the very start.
std::vector<std::string> components(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    if (!s.empty() && s[0] == '/') {
        out.emplace_back("/");
        while (i < s.size() && s[i] == '/') ++i;
    }
    while (i < s.size()) {
        std::size_t j = s.find('/', i);
        if (j == std::string::npos) j = s.size();
        std::string part = s.substr(i, j - i);
        // A "." is kept only as the first component of a relative path. "/a//./b/" gives
        // {"/","a","b"}, "./a" gives {".","a"}, and "a/." gives {"a"}.
        if (!part.empty() && !(part == "." && !(out.empty() && i == 0))) out.push_back(std::move(part));
        i = j;
        while (i < s.size() && s[i] == '/') ++i;
    }
    return out;
}

}  // namespace

// Formats the system text with the number, such as "No such file or directory (os error 2)".
std::string os_error(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* msg = strerror_r(err, buf, sizeof buf);
    return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

// Only system and generic codes carry an errno value; other categories use their own message.
std::string os_error(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return os_error(ec.value());
    return ec.message();
}

// Compares text only, without touching the file system: "a//b/" equals "a/b", but "a/../b" does
// not equal "b".
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return components(a.native()) == components(b.native());
}

// Picks the largest unit that divides exactly: 1048576 gives "larger than 1 MiB", 3072 gives
// "larger than 3 KiB", and 1000 or 0 gives a byte count.
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t MIB = std::uint64_t(1) << 20, KIB = std::uint64_t(1) << 10;
    if (bytes != 0 && bytes % MIB == 0) return "larger than " + std::to_string(bytes / MIB) + " MiB";
    if (bytes != 0 && bytes % KIB == 0) return "larger than " + std::to_string(bytes / KIB) + " KiB";
    return "larger than " + std::to_string(bytes) + " bytes";
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

// The size is copied and the source's descriptor set to -1, so only this object closes it.
File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        size_ = o.size_;
        o.fd_ = -1;
    }
    return *this;
}

// Hands the descriptor to the caller; the destructor will no longer close it.
int File::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

namespace {

std::expected<File, std::string> system_open(const std::filesystem::path& p, Links links) {
    // O_NONBLOCK: opening a pipe without a writer, or some devices, would wait for
    // ever. For a regular file the flag changes nothing.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // O_NOFOLLOW refuses a link only in the last component; links in earlier folders are still
    // followed.
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    int fd;
    do {
        fd = ::open(p.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // ELOOP also comes from link loops in earlier components, so lstat confirms that the last
        // component itself is a link before giving the specific message.
        if (errno == ELOOP && links == Links::refuse) {
            struct stat lst {};
            if (::lstat(p.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
                return std::unexpected(std::string("the file is a symbolic link, which is not followed here"));
        }
        return std::unexpected(os_error(errno));
    }
    // f owns the descriptor from here, so each early return below closes it.
    File f(fd, 0);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(os_error(EISDIR));
    if (!S_ISREG(st.st_mode)) {
        const char* kind = S_ISFIFO(st.st_mode)                           ? "a named pipe, not a regular file"
                           : (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) ? "a device, not a regular file"
                           : S_ISSOCK(st.st_mode)                         ? "a socket, not a regular file"
                                                                          : "not a regular file";
        return std::unexpected(std::string("the file is ") + kind);
    }
    // The descriptor is moved into a File that records the size from fstat; a non-positive size is
    // stored as 0.
    f = File(f.release(), st.st_size > 0 ? std::uint64_t(st.st_size) : 0);
    return f;
}

}  // namespace

Reader::Reader() : open_(system_open) {}

// Any callable with system_open's shape can stand in for the real open.
Reader::Reader(Open open) : open_(std::move(open)) {}

std::expected<File, std::string> Reader::open(const std::filesystem::path& p, Links links) const {
    return open_(p, links);
}

std::expected<std::string, std::string> Reader::read(const std::filesystem::path& p, std::size_t limit,
                                                     Links links) const {
    ORVEX_TRY(f, open(p, links));
    // Refused early when fstat already shows more than the limit.
    if (f->size() > limit) return std::unexpected("the file is " + size_text(limit));
    std::string out;
    out.reserve(static_cast<std::size_t>(f->size()));
    // The size can change after fstat: read until the end, never past limit + 1.
    char buf[65536];
    for (;;) {
        // The read size is capped so out never grows past limit + 1. With limit 10, the first read
        // asks for at most 11 bytes, and getting all 11 means the file is too large.
        const std::size_t want = std::min(sizeof buf, limit + 1 - out.size());
        ssize_t n = ::read(f->fd(), buf, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > limit) return std::unexpected("the file is " + size_text(limit));
    }
    return out;
}

namespace {

bool is_dir(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Copies until end of input in 1 MiB chunks, with sendfile while it works and read/write
// otherwise. Before each chunk, before_chunk may return an errno, which stops the copy with that
// error.
std::expected<void, std::string> copy_contents(int in, int out, const std::function<int()>& before_chunk) {
    constexpr std::size_t chunk = 1 << 20;
    bool plain = false;  // sendfile refused this pair: read and write instead
    std::vector<char> buffer;
    for (;;) {
        if (before_chunk)
            if (const int err = before_chunk(); err != 0) return std::unexpected(os_error(err));
        ssize_t n = 0;
        if (!plain) {
            n = ::sendfile(out, in, nullptr, chunk);
            // The fallback is taken only while the output offset is still 0, so nothing has been
            // written yet and the plain loop starts from the same place.
            if (n < 0 && (errno == EINVAL || errno == ENOSYS) && ::lseek(out, 0, SEEK_CUR) == 0) {
                plain = true;
                // Goes round again, so before_chunk runs before the first plain chunk too.
                continue;
            }
        } else {
            buffer.resize(chunk);
            n = ::read(in, buffer.data(), chunk);
            if (n > 0) ORVEX_CHECK(write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))));
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        // A zero count is end of input; the copy is complete.
        if (n == 0) return {};
    }
}

std::expected<void, std::string> copy_file(const Reader& reader, const std::filesystem::path& from,
                                           const std::filesystem::path& to, Existing existing,
                                           const std::function<int()>& before_chunk) {
    // The source is opened refusing a link, and it must be a regular file.
    ORVEX_TRY(in, reader.open(from, Links::refuse));
    struct stat st {};
    if (::fstat(in->fd(), &st) != 0) return std::unexpected(os_error(errno));
    // refuse gives O_EXCL, which fails with EEXIST if anything is at to; replace truncates what is
    // there.
    const int how = existing == Existing::refuse ? O_EXCL : O_TRUNC;
    // Created 0600, and O_NOFOLLOW refuses a link at the destination; the source's mode is applied
    // only after the copy.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) return std::unexpected(os_error(errno));
    ORVEX_CHECK(copy_contents(in->fd(), out.get(), before_chunk));
    // 07777 keeps the permission bits plus the setuid, setgid and sticky bits.
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) return std::unexpected(os_error(errno));
    return {};
}

// Creates missing parents first. For "a/b/c" with only "a" present, mkdir of c fails with ENOENT,
// "a/b" is created by the recursive call, and c is made on the second try.
std::expected<void, std::string> create_dirs(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    // The standard library reports a file in the folder's place as "Not a
    // directory"; mkdir itself says what is wrong.
    if (::mkdir(folder.c_str(), 0777) == 0) return {};
    int err = errno;
    // Any error other than ENOENT is accepted only if a folder is already there, so EEXIST from a
    // file still fails.
    if (err != ENOENT) {
        if (is_dir(folder)) return {};
        return std::unexpected(os_error(err));
    }
    const std::filesystem::path parent = folder.parent_path();
    // Stops the recursion at a path with no further parent, such as "/" or a single relative name.
    if (parent.empty() || parent == folder) return std::unexpected(os_error(err));
    ORVEX_CHECK(create_dirs(parent));
    // is_dir also accepts a folder made by someone else between the two attempts.
    if (::mkdir(folder.c_str(), 0777) == 0 || is_dir(folder)) return {};
    return std::unexpected(os_error(errno));
}

// One level only: a missing parent fails, and an existing folder counts as success, but an
// existing file does not.
std::expected<void, std::string> create_dir(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) return {};
    const int err = errno;
    if (err == EEXIST && is_dir(folder)) return {};
    return std::unexpected(os_error(err));
}

// Repeats short writes until every byte is written; write_call, when given, replaces ::write and
// must report errors through errno the same way.
std::expected<void, std::string> write_all(int fd, std::string_view bytes, const WriteCall& write_call) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long n = write_call ? write_call(fd, bytes.data() + done, bytes.size() - done)
                                  : ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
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

std::string random_hex() {
    std::uint64_t r = 0;
    // A short or failed getrandom falls back to pid, a process-wide counter and the steady clock,
    // so names still differ within one process.
    if (::getrandom(&r, sizeof r, 0) != sizeof r) {
        static std::atomic<std::uint64_t> counter{0};
        r = (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1) ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    char out[17];
    // Always 16 lowercase digits, zero padded, which is the form is_temp_name accepts.
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(r));
    return out;
}

constexpr std::string_view TEMP_PREFIX = ".orvex-";

std::string temp_name() { return std::string(TEMP_PREFIX) + random_hex(); }

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The hold on a leftover file or folder, or none when a running launcher has it or
// it is neither.
std::optional<Fd> hold_unheld(const std::filesystem::path& path) {
    // Opened without following a link; O_NONBLOCK keeps a pipe or device from blocking the open,
    // and the fstat below rejects both.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return std::nullopt;
    // Returns the Fd so the lock stays held while the caller removes the entry.
    if (!hold_name(fd.get(), path)) return std::nullopt;
    return fd;
}

// Renames `from` to `to` only while nothing is at `to`; 0 or the errno. A file
// system that cannot promise that (EINVAL) gets a look first: `to` is a fresh random
// name or a name just seen missing, so the plain rename replaces nothing there.
int rename_new(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Returns 0 on success, otherwise an errno value; EEXIST means something is already at to.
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

// The folder a path's last component lives in, for fsync after a rename.
std::filesystem::path folder_of(const std::filesystem::path& p) {
    // A bare name lives in the working folder: "file" gives ".", while "a/b" gives "a".
    const std::filesystem::path parent = p.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// `target` without a trailing separator, so its file name is its last component.
std::filesystem::path without_trailing(const std::filesystem::path& target) {
    // "a/b/" has an empty file name, so its parent_path "a/b" is used.
    return target.has_filename() ? target : target.parent_path();
}

}  // namespace

bool is_temp_name(std::string_view name) {
    // Exactly 7 + 16 = 23 characters, and uppercase hex is rejected.
    return name.size() == TEMP_PREFIX.size() + 16 && name.starts_with(TEMP_PREFIX) &&
           name.substr(TEMP_PREFIX.size()).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool hold_name(int fd, const std::filesystem::path& path) {
    // Non-blocking: if another holder has the lock, this returns false at once.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct stat by_fd {
    }, by_name{};
    // Also checks that the path still names the locked file, so an entry replaced after it was
    // opened is not treated as held.
    return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 && same_file(by_fd, by_name);
}

std::expected<void, std::string> sync_folder(const std::filesystem::path& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // An fsync on the folder makes its renames and new entries durable.
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) return std::unexpected(os_error(errno));
    return {};
}

// The temporary is made in the target's folder, so the final rename stays inside one folder. The
// folder's descriptor is kept so discard can still unlink the temporary if that folder is moved.
// Up to 101 names are tried.
std::expected<AtomicFile, std::string> AtomicFile::create(const std::filesystem::path& target, unsigned mode) {
    const std::filesystem::path parent = folder_of(target);
    Fd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent_fd.get() < 0) return std::unexpected(os_error(errno));
    for (int attempt = 0;; ++attempt) {
        const std::string name = temp_name();
        // O_EXCL: a name another writer (or anything else) holds is never reused.
        Fd fd(::openat(parent_fd.get(), name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                       static_cast<mode_t>(mode)));
        if (fd.get() < 0) {
            if (errno == EEXIST && attempt < 100) continue;
            return std::unexpected(os_error(errno));
        }
        const std::filesystem::path tmp = parent / name;
        // A lock held by another process, or a name replaced after it was created, means a fresh
        // name is tried.
        if (!hold_name(fd.get(), tmp)) {
            if (attempt < 100) continue;
            return std::unexpected(os_error(EBUSY));
        }
        return AtomicFile(std::move(fd), std::move(parent_fd), target, tmp);
    }
}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : fd_(std::move(o.fd_)),
      parent_(std::move(o.parent_)),
      target_(std::move(o.target_)),
      tmp_(std::exchange(o.tmp_, {})) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& o) noexcept {
    if (this != &o) {
        // The temporary this object already holds is removed before the other's is taken.
        discard();
        fd_ = std::move(o.fd_);
        parent_ = std::move(o.parent_);
        target_ = std::move(o.target_);
        tmp_ = std::exchange(o.tmp_, {});
    }
    return *this;
}

AtomicFile::~AtomicFile() { discard(); }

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

// fsync, then rename, then fsync of the folder: the data is durable before the name points at it.
// Whatever the outcome, discard leaves the object empty, and the temporary is removed unless the
// rename succeeded.
std::expected<void, std::string> AtomicFile::commit() {
    auto done = [&]() -> std::expected<void, std::string> {
        if (::fsync(fd_.get()) != 0) return std::unexpected(os_error(errno));
        // Renamed while held: a clearing never takes the name in between.
        if (::rename(tmp_.c_str(), target_.c_str()) != 0) return std::unexpected(os_error(errno));
        // Cleared at once, so discard will not unlink the temporary name after the rename.
        tmp_.clear();
        return sync_folder(folder_of(target_));
    }();
    discard();
    return done;
}

// One-shot atomic write; on any failure before commit, the AtomicFile's destructor removes the
// temporary.
std::expected<void, std::string> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                              unsigned mode) {
    ORVEX_TRY(file, AtomicFile::create(target, mode));
    ORVEX_CHECK(file->write(bytes));
    return file->commit();
}

namespace {

// Removes what the folder open on `dir` holds, never opening a link.
void remove_inside(int dir, std::string& first_error) {
    auto note = [&](int err) {
        if (first_error.empty()) first_error = os_error(err);
    };
    // fdopendir takes ownership of the descriptor it gets and closedir closes it, so a duplicate
    // is listed and dir stays open for the caller.
    const int listing_fd = ::dup(dir);
    if (listing_fd < 0) return note(errno);
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        note(errno);
        ::close(listing_fd);
        return;
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on error; only errno tells them apart.
    errno = 0;
    while (const dirent* e = ::readdir(listing)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) note(errno);
    ::closedir(listing);
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry already gone was removed by someone else and is not an error.
            if (errno != ENOENT) note(errno);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW: a folder swapped for a link after the look is not entered.
            Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.get() >= 0) {
                remove_inside(sub.get(), first_error);
                sub = Fd();
                if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) continue;
                note(errno);
                continue;
            }
            // ELOOP or ENOTDIR means the entry stopped being a folder after the look, so it falls
            // through and is unlinked like a file.
            if (errno != ELOOP && errno != ENOTDIR) {
                if (errno != ENOENT) note(errno);
                continue;
            }
        }
        if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) note(errno);
    }
}

}  // namespace

namespace {

// remove_tree of `name` in the folder open on `dir` (or AT_FDCWD for a path).
std::expected<void, std::string> remove_at(int dir, const char* name) {
    // Not following a link: a link at name is itself unlinked, and a missing entry counts as
    // success.
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(os_error(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dir, name, 0) != 0 && errno != ENOENT) return std::unexpected(os_error(errno));
        return {};
    }
    std::string first_error;
    {
        Fd sub(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.get() < 0)
            return errno == ENOENT ? std::expected<void, std::string>{} : std::unexpected(os_error(errno));
        remove_inside(sub.get(), first_error);
    }
    // An error from inside is reported before the rmdir failure it would cause, such as ENOTEMPTY.
    if (::unlinkat(dir, name, AT_REMOVEDIR) != 0 && errno != ENOENT && first_error.empty())
        first_error = os_error(errno);
    if (!first_error.empty()) return std::unexpected(first_error);
    return {};
}

}  // namespace

std::expected<void, std::string> remove_tree(const std::filesystem::path& path) {
    // Relative paths resolve against the working folder.
    return remove_at(AT_FDCWD, path.c_str());
}

std::expected<void, std::string> remove_tree(const Fd& folder, const std::filesystem::path& name) {
    return remove_at(folder.get(), name.c_str());
}

namespace {

// copy_tree into the folder `to`, which is there: a folder removed meanwhile (its
// profile deleted) is never made again, so the copy fails instead.
std::expected<void, std::string> copy_into(const Reader& reader, const std::filesystem::path& from,
                                           const std::filesystem::path& to, const TreeCopy& options) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Listing uses std::filesystem; a failure at any step ends the copy with that error.
    fs::directory_iterator it(from, ec), end;
    if (ec) return std::unexpected(os_error(ec));
    for (; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(os_error(ec));
        const fs::path src = it->path();
        const fs::path dst = to / src.filename();
        const fs::file_status st = fs::symlink_status(src, ec);
        if (ec) return std::unexpected(os_error(ec));
        if (fs::is_directory(st)) {
            // An existing destination folder is reused only under Existing::replace, and only if
            // it is a real folder, not a link to one.
            if (::mkdir(dst.c_str(), 0777) != 0 && !(errno == EEXIST && options.existing == Existing::replace &&
                                                     is_dir(dst) && !fs::is_symlink(fs::symlink_status(dst, ec))))
                return std::unexpected(os_error(EEXIST));
            ORVEX_CHECK(copy_into(reader, src, dst, options));
        } else if (fs::is_regular_file(st)) {
            // The reader checks again: what was a file when listed may not be now.
            std::function<int()> hook;
            // The hook refers to dst by reference, which stays valid through copy_file.
            if (options.before_chunk) hook = [&] { return options.before_chunk(dst); };
            ORVEX_CHECK(copy_file(reader, src, dst, options.existing, hook));
        } else if (options.odd == TreeCopy::Odd::refuse) {
            return std::unexpected(text::utf8_lossy(src.native()) +
                                   (fs::is_symlink(st) ? " is a link" : " is not a regular file"));
        }
    }
    if (ec) return std::unexpected(os_error(ec));
    return {};
}

}  // namespace

std::expected<void, std::string> copy_tree(const Reader& reader, const std::filesystem::path& from,
                                           const std::filesystem::path& to, const TreeCopy& options) {
    // to must have an existing parent, and an existing folder at to is accepted.
    ORVEX_CHECK(create_dir(to));
    return copy_into(reader, from, to, options);
}

// The staging folder is made beside the target, under a fresh temporary name, and held by a flock
// on its own descriptor. The parent's descriptor is kept for discard, and up to 101 names are
// tried.
std::expected<StagedDir, std::string> StagedDir::begin(const std::filesystem::path& target_in) {
    const std::filesystem::path target = without_trailing(target_in);
    const std::filesystem::path parent = folder_of(target);
    Fd parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent_fd.get() < 0) return std::unexpected(os_error(errno));
    for (int attempt = 0;; ++attempt) {
        const std::string name = temp_name();
        if (::mkdirat(parent_fd.get(), name.c_str(), 0777) != 0) {
            if (errno == EEXIST && attempt < 100) continue;
            return std::unexpected(os_error(errno));
        }
        const std::filesystem::path staging = parent / name;
        Fd hold(::openat(parent_fd.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (hold.get() >= 0 && hold_name(hold.get(), staging))
            return StagedDir(std::move(hold), std::move(parent_fd), target, staging);
        // After the last attempt, a staging folder that cannot be held gives EBUSY.
        if (attempt >= 100) return std::unexpected(os_error(EBUSY));
    }
}

StagedDir::StagedDir(StagedDir&& o) noexcept
    : hold_(std::move(o.hold_)),
      parent_(std::move(o.parent_)),
      target_(std::move(o.target_)),
      staging_(std::exchange(o.staging_, {})) {}

StagedDir& StagedDir::operator=(StagedDir&& o) noexcept {
    if (this != &o) {
        // The staging folder this object already holds is removed before the other's is taken.
        discard();
        hold_ = std::move(o.hold_);
        parent_ = std::move(o.parent_);
        target_ = std::move(o.target_);
        staging_ = std::exchange(o.staging_, {});
    }
    return *this;
}

StagedDir::~StagedDir() { discard(); }

void StagedDir::discard() {
    // Removed while still held, so no clearing sees it free in between; through the
    // folder it was made in, so a folder moved meanwhile (a renamed profile) keeps
    // no half copy.
    if (!staging_.empty()) (void)remove_at(parent_.get(), staging_.filename().c_str());
    staging_.clear();
    hold_ = Fd();
    parent_ = Fd();
}

namespace {

// A folder put aside by the fallback replace holds a file that records its own name;
// that file bears the aside's own random name, which nothing staged can know in advance.
bool plain_name(std::string_view name) {
    return !name.empty() && !name.starts_with('.') && name.size() <= 255 && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

// Three ways in: a plain no-replace rename when nothing is at the target or refuse was asked; an
// atomic RENAME_EXCHANGE; or, where exchange is unsupported, moving the old target aside and then
// renaming the staging folder in. before_step may stop the commit with an errno at "in",
// "exchange" or "aside".
std::expected<void, std::string> StagedDir::commit(Existing existing,
                                                   const std::function<int(std::string_view step)>& before_step) {
    if (staging_.empty()) return std::unexpected(os_error(ENOENT));
    auto step = [&](std::string_view what) { return before_step ? before_step(what) : 0; };
    // The staged files are on disk before the rename makes them the target.
    if (::syncfs(hold_.get()) != 0) return std::unexpected(os_error(errno));
    const std::filesystem::path parent = folder_of(target_);
    struct stat st {};
    // lstat, so a link at the target counts as present.
    const bool present = ::lstat(target_.c_str(), &st) == 0;
    // With refuse and something present, rename_noreplace fails with EEXIST.
    if (!present || existing == Existing::refuse) {
        if (const int err = step("in"); err != 0) return std::unexpected(os_error(err));
        ORVEX_CHECK(rename_noreplace(staging_, target_));
        staging_.clear();
        discard();
        return sync_folder(parent);
    }
    // The old folder is held from here on, so no clearing of another launcher takes
    // it while it stands under a temporary name.
    Fd old_hold(::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // If the old target cannot be opened, the commit goes on without holding it; if it is held by
    // someone else, the commit fails with EBUSY.
    if (old_hold.get() >= 0 && ::flock(old_hold.get(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(os_error(EBUSY));

    int err = step("exchange");
    if (err == 0 && ::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0)
        err = errno;
    if (err == 0) {
        // The old folder now bears the staging name: there was no moment without the target.
        auto synced = sync_folder(parent);
        // The staging name now holds the old contents, which discard removes through the parent
        // descriptor.
        discard();
        return synced;
    }
    // EINVAL means exchange is unsupported here; other errors, including a step's, are returned as
    // they are.
    if (err != EINVAL) return std::unexpected(os_error(err));

    // No exchange here: the old folder goes aside first, recording its name inside,
    // so a kill before the new one is in leaves clear_leftovers what to put back.
    const std::filesystem::path aside = parent / temp_name();
    // Only a folder gets a record; a file target is put aside without one.
    const bool folder = S_ISDIR(st.st_mode);
    if (folder) {
        // The record is named after the aside inside the target and holds the target's name. For
        // target "p/main", aside "p/.orvex-" plus 16 hex digits gets a record of the same name
        // inside "p/main" holding "main".
        const std::filesystem::path record = target_ / aside.filename();
        Fd fd(::open(record.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) return std::unexpected(os_error(errno));
        auto written = write_all(fd.get(), target_.filename().native());
        if (written && ::fsync(fd.get()) != 0) written = std::unexpected(os_error(errno));
        if (written) written = sync_folder(target_);
        if (!written) {
            ::unlink(record.c_str());
            return written;
        }
    }
    auto unrecord = [&](const std::filesystem::path& where) {
        if (folder) ::unlink((where / aside.filename()).c_str());
    };
    if (err = step("aside"); err != 0) {
        unrecord(target_);
        return std::unexpected(os_error(err));
    }
    // On failure the target is still in place, so only its record is removed.
    if (auto moved = rename_noreplace(target_, aside); !moved) {
        unrecord(target_);
        return moved;
    }
    (void)sync_folder(parent);
    auto in = [&]() -> std::expected<void, std::string> {
        if (const int e = step("in"); e != 0) return std::unexpected(os_error(e));
        return rename_noreplace(staging_, target_);
    }();
    if (!in) {
        // When the old folder is put back, its record goes; if that rename fails, the record stays
        // in the aside so clear_leftovers can restore it.
        if (rename_noreplace(aside, target_)) unrecord(target_);
        return in;
    }
    staging_.clear();
    discard();
    auto synced = sync_folder(parent);
    (void)remove_tree(aside);
    return synced;
}

// Renames the item to a fresh temporary name first, so it leaves its place in one step, then
// removes it. A missing item fails with ENOENT.
std::expected<void, std::string> remove_aside(const std::filesystem::path& item_in) {
    const std::filesystem::path item = without_trailing(item_in);
    const std::filesystem::path parent = folder_of(item);
    for (int attempt = 0;; ++attempt) {
        const std::filesystem::path aside = parent / temp_name();
        if (const int err = rename_new(item, aside); err != 0) {
            if (err == EEXIST && attempt < 100) continue;
            return std::unexpected(os_error(err));
        }
        // Gone from every listing now; what a failure leaves is a leftover like any other.
        (void)sync_folder(parent);
        (void)remove_tree(aside);
        return {};
    }
}

// Temporary names are collected before anything changes. A link is unlinked at once; anything else
// is handled only if it can be locked, so a temporary held by a running launcher is left alone. A
// locked folder holding a valid record goes back to its recorded name if that name is free; every
// other locked entry is removed.
void clear_leftovers(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (is_temp_name(name)) names.push_back(std::move(name));
    }
    for (const std::string& name : names) {
        const std::filesystem::path path = folder / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            ::unlink(path.c_str());
            continue;
        }
        auto hold = hold_unheld(path);
        if (!hold) continue;
        if (S_ISDIR(st.st_mode)) {
            // A folder put aside by a replace cut short, whose own name is free again.
            Fd record(::openat(hold->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            char buf[256];
            // A record that fills the whole 256-byte buffer is not trusted, since it may have been
            // cut short.
            const ssize_t n = record.get() >= 0 ? ::read(record.get(), buf, sizeof buf) : -1;
            const std::string original = n > 0 ? std::string(buf, std::size_t(n)) : std::string();
            struct stat there {};
            // Restored only when the recorded name is plain, nothing is at it (not even a link)
            // and the no-replace rename succeeds; the record is then unlinked through the held
            // descriptor, which still points at the renamed folder.
            if (n > 0 && n < ssize_t(sizeof buf) && plain_name(original) &&
                ::lstat((folder / original).c_str(), &there) != 0 && errno == ENOENT &&
                rename_noreplace(path, folder / original)) {
                ::unlinkat(hold->get(), name.c_str(), 0);
                continue;
            }
        }
        (void)remove_tree(path);
    }
}

// True when the path is gone afterwards: missing already, a link unlinked, or a locked entry
// removed. False when another holder has it or removal fails.
bool remove_unheld(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    auto hold = hold_unheld(path);
    return hold && remove_tree(path).has_value();
}

}  // namespace orvex::files
