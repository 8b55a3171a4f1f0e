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

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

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
        if (!part.empty() && !(part == "." && !(out.empty() && i == 0))) out.push_back(std::move(part));
        i = j;
        while (i < s.size() && s[i] == '/') ++i;
    }
    return out;
}

}  // namespace

std::string os_error(int err) {
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    const char* msg = strerror_r(err, buf, sizeof buf);
    return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

std::string os_error(const std::error_code& ec) {
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return os_error(ec.value());
    return ec.message();
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    return components(a.native()) == components(b.native());
}

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t MIB = std::uint64_t(1) << 20, KIB = std::uint64_t(1) << 10;
    if (bytes != 0 && bytes % MIB == 0) return "larger than " + std::to_string(bytes / MIB) + " MiB";
    if (bytes != 0 && bytes % KIB == 0) return "larger than " + std::to_string(bytes / KIB) + " KiB";
    return "larger than " + std::to_string(bytes) + " bytes";
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

File& File::operator=(File&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        size_ = o.size_;
        o.fd_ = -1;
    }
    return *this;
}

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
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    int fd;
    do {
        fd = ::open(p.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP && links == Links::refuse) {
            struct stat lst {};
            if (::lstat(p.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
                return std::unexpected(std::string("the file is a symbolic link, which is not followed here"));
        }
        return std::unexpected(os_error(errno));
    }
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
    f = File(f.release(), st.st_size > 0 ? std::uint64_t(st.st_size) : 0);
    return f;
}

}  // namespace

Reader::Reader() : open_(system_open) {}

Reader::Reader(Open open) : open_(std::move(open)) {}

std::expected<File, std::string> Reader::open(const std::filesystem::path& p, Links links) const {
    return open_(p, links);
}

std::expected<std::string, std::string> Reader::read(const std::filesystem::path& p, std::size_t limit,
                                                     Links links) const {
    ORVEX_TRY(f, open(p, links));
    if (f->size() > limit) return std::unexpected("the file is " + size_text(limit));
    std::string out;
    out.reserve(static_cast<std::size_t>(f->size()));
    // The size can change after fstat: read until the end, never past limit + 1.
    char buf[65536];
    for (;;) {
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
            if (n < 0 && (errno == EINVAL || errno == ENOSYS) && ::lseek(out, 0, SEEK_CUR) == 0) {
                plain = true;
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
        if (n == 0) return {};
    }
}

std::expected<void, std::string> copy_file(const Reader& reader, const std::filesystem::path& from,
                                           const std::filesystem::path& to, Existing existing,
                                           const std::function<int()>& before_chunk) {
    ORVEX_TRY(in, reader.open(from, Links::refuse));
    struct stat st {};
    if (::fstat(in->fd(), &st) != 0) return std::unexpected(os_error(errno));
    const int how = existing == Existing::refuse ? O_EXCL : O_TRUNC;
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | how | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) return std::unexpected(os_error(errno));
    ORVEX_CHECK(copy_contents(in->fd(), out.get(), before_chunk));
    if (::fchmod(out.get(), st.st_mode & 07777) != 0) return std::unexpected(os_error(errno));
    return {};
}

std::expected<void, std::string> create_dirs(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    // The standard library reports a file in the folder's place as "Not a
    // directory"; mkdir itself says what is wrong.
    if (::mkdir(folder.c_str(), 0777) == 0) return {};
    int err = errno;
    if (err != ENOENT) {
        if (is_dir(folder)) return {};
        return std::unexpected(os_error(err));
    }
    const std::filesystem::path parent = folder.parent_path();
    if (parent.empty() || parent == folder) return std::unexpected(os_error(err));
    ORVEX_CHECK(create_dirs(parent));
    if (::mkdir(folder.c_str(), 0777) == 0 || is_dir(folder)) return {};
    return std::unexpected(os_error(errno));
}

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
    if (::getrandom(&r, sizeof r, 0) != sizeof r) {
        static std::atomic<std::uint64_t> counter{0};
        r = (static_cast<std::uint64_t>(::getpid()) << 32) ^ counter.fetch_add(1) ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(r));
    return out;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The hold on a leftover file or folder, or none when a running launcher has it or
// it is neither.
std::optional<Fd> hold_unheld(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return std::nullopt;
    if (!hold_name(fd.get(), path)) return std::nullopt;
    return fd;
}

std::expected<void, std::string> rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        return std::unexpected(os_error(errno));
    return {};
}

// The folder a path's last component lives in, for fsync after a rename.
std::filesystem::path folder_of(const std::filesystem::path& p) {
    const std::filesystem::path parent = p.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// `target` without a trailing separator, so its file name is its last component.
std::filesystem::path without_trailing(const std::filesystem::path& target) {
    return target.has_filename() ? target : target.parent_path();
}

}  // namespace

bool hold_name(int fd, const std::filesystem::path& path) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct stat by_fd {
    }, by_name{};
    return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 && same_file(by_fd, by_name);
}

std::expected<void, std::string> sync_folder(const std::filesystem::path& folder) {
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) return std::unexpected(os_error(errno));
    return {};
}

std::expected<AtomicFile, std::string> AtomicFile::create(const std::filesystem::path& target, unsigned mode) {
    ORVEX_CHECK(create_dirs(target.parent_path()));
    for (int attempt = 0;; ++attempt) {
        std::filesystem::path tmp = target;
        tmp += ".tmp." + random_hex();
        // O_EXCL: a name another writer (or anything else) holds is never reused.
        Fd fd(::open(tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode)));
        if (fd.get() < 0) {
            if (errno == EEXIST && attempt < 100) continue;
            return std::unexpected(os_error(errno));
        }
        if (!hold_name(fd.get(), tmp)) {
            if (attempt < 100) continue;
            return std::unexpected(os_error(EBUSY));
        }
        return AtomicFile(std::move(fd), target, std::move(tmp));
    }
}

AtomicFile::AtomicFile(AtomicFile&& o) noexcept
    : fd_(std::move(o.fd_)), target_(std::move(o.target_)), tmp_(std::exchange(o.tmp_, {})) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& o) noexcept {
    if (this != &o) {
        discard();
        fd_ = std::move(o.fd_);
        target_ = std::move(o.target_);
        tmp_ = std::exchange(o.tmp_, {});
    }
    return *this;
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
    // Unlinked while still held, so no clearing sees it free in between.
    if (!tmp_.empty()) ::unlink(tmp_.c_str());
    tmp_.clear();
    fd_ = Fd();
}

std::expected<void, std::string> AtomicFile::write(std::string_view bytes, const WriteCall& write_call) {
    return write_all(fd_.get(), bytes, write_call);
}

std::expected<void, std::string> AtomicFile::commit() {
    auto done = [&]() -> std::expected<void, std::string> {
        if (::fsync(fd_.get()) != 0) return std::unexpected(os_error(errno));
        // Renamed while held: a clearing never takes the name in between.
        if (::rename(tmp_.c_str(), target_.c_str()) != 0) return std::unexpected(os_error(errno));
        tmp_.clear();
        return sync_folder(folder_of(target_));
    }();
    discard();
    return done;
}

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
    const int listing_fd = ::dup(dir);
    if (listing_fd < 0) return note(errno);
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        note(errno);
        ::close(listing_fd);
        return;
    }
    std::vector<std::string> names;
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
            if (errno != ELOOP && errno != ENOTDIR) {
                if (errno != ENOENT) note(errno);
                continue;
            }
        }
        if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) note(errno);
    }
}

}  // namespace

std::expected<void, std::string> remove_tree(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(os_error(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error(errno));
        return {};
    }
    std::string first_error;
    {
        Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.get() < 0)
            return errno == ENOENT ? std::expected<void, std::string>{} : std::unexpected(os_error(errno));
        remove_inside(dir.get(), first_error);
    }
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT && first_error.empty()) first_error = os_error(errno);
    if (!first_error.empty()) return std::unexpected(first_error);
    return {};
}

std::expected<void, std::string> copy_tree(const Reader& reader, const std::filesystem::path& from,
                                           const std::filesystem::path& to, const TreeCopy& options) {
    namespace fs = std::filesystem;
    ORVEX_CHECK(create_dirs(to));
    std::error_code ec;
    fs::directory_iterator it(from, ec), end;
    if (ec) return std::unexpected(os_error(ec));
    for (; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(os_error(ec));
        const fs::path src = it->path();
        const fs::path dst = to / src.filename();
        const fs::file_status st = fs::symlink_status(src, ec);
        if (ec) return std::unexpected(os_error(ec));
        if (fs::is_directory(st)) {
            if (::mkdir(dst.c_str(), 0777) != 0 && !(errno == EEXIST && options.existing == Existing::replace &&
                                                     is_dir(dst) && !fs::is_symlink(fs::symlink_status(dst, ec))))
                return std::unexpected(os_error(EEXIST));
            ORVEX_CHECK(copy_tree(reader, src, dst, options));
        } else if (fs::is_regular_file(st)) {
            // The reader checks again: what was a file when listed may not be now.
            std::function<int()> hook;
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

std::expected<StagedDir, std::string> StagedDir::begin(const std::filesystem::path& target_in) {
    const std::filesystem::path target = without_trailing(target_in);
    const std::filesystem::path parent = folder_of(target);
    ORVEX_CHECK(create_dirs(parent));
    for (int attempt = 0;; ++attempt) {
        const std::filesystem::path staging = parent / ("." + target.filename().string() + ".new-" + random_hex());
        if (::mkdir(staging.c_str(), 0777) != 0) {
            if (errno == EEXIST && attempt < 100) continue;
            return std::unexpected(os_error(errno));
        }
        Fd hold(::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (hold.get() >= 0 && hold_name(hold.get(), staging)) return StagedDir(std::move(hold), target, staging);
        if (attempt >= 100) return std::unexpected(os_error(EBUSY));
    }
}

StagedDir::StagedDir(StagedDir&& o) noexcept
    : hold_(std::move(o.hold_)), target_(std::move(o.target_)), staging_(std::exchange(o.staging_, {})) {}

StagedDir& StagedDir::operator=(StagedDir&& o) noexcept {
    if (this != &o) {
        if (!staging_.empty()) (void)remove_tree(staging_);
        hold_ = std::move(o.hold_);
        target_ = std::move(o.target_);
        staging_ = std::exchange(o.staging_, {});
    }
    return *this;
}

StagedDir::~StagedDir() {
    // Removed while still held, so no clearing sees it free in between.
    if (!staging_.empty()) (void)remove_tree(staging_);
}

std::expected<void, std::string> StagedDir::commit(Existing existing) {
    if (staging_.empty()) return std::unexpected(os_error(ENOENT));
    // The staged files are on disk before the rename makes them the target.
    if (::syncfs(hold_.get()) != 0) return std::unexpected(os_error(errno));
    const std::filesystem::path parent = folder_of(target_);
    struct stat st {};
    const bool present = ::lstat(target_.c_str(), &st) == 0;
    if (!present || existing == Existing::refuse) {
        ORVEX_CHECK(rename_noreplace(staging_, target_));
        staging_.clear();
        hold_ = Fd();
        return sync_folder(parent);
    }
    // The old folder goes aside under a held name, so a crash from here on leaves
    // something clear_leftovers can finish: the aside is put back while the target
    // is missing and removed once the new folder is in.
    Fd old_hold(::open(target_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (old_hold.get() >= 0 && ::flock(old_hold.get(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(os_error(EBUSY));
    const std::filesystem::path aside = parent / ("." + target_.filename().string() + ".old-" + random_hex());
    ORVEX_CHECK(rename_noreplace(target_, aside));
    if (auto in = rename_noreplace(staging_, target_); !in) {
        (void)rename_noreplace(aside, target_);
        return in;
    }
    staging_.clear();
    hold_ = Fd();
    auto synced = sync_folder(parent);
    (void)remove_tree(aside);
    return synced;
}

void clear_leftovers(const std::filesystem::path& folder) {
    auto hex_tail = [](std::string_view name, std::string_view mark) {
        if (name.size() < mark.size() + 16) return false;
        const std::string_view tail = name.substr(name.size() - 16);
        return name.substr(name.size() - 16 - mark.size(), mark.size()) == mark &&
               tail.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    };
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    for (const std::string& name : names) {
        const std::filesystem::path path = folder / name;
        const bool hidden = name.starts_with('.');
        if (hex_tail(name, ".tmp.") || (hidden && hex_tail(name, ".new-"))) {
            (void)remove_unheld(path);
        } else if (hidden && hex_tail(name, ".old-") && name.size() > 1 + 5 + 16) {
            auto hold = hold_unheld(path);
            if (!hold) continue;
            const std::filesystem::path original = folder / name.substr(1, name.size() - 1 - 5 - 16);
            struct stat st {};
            if (::lstat(original.c_str(), &st) != 0 && errno == ENOENT && rename_noreplace(path, original)) continue;
            (void)remove_tree(path);
        }
    }
}

bool remove_unheld(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    auto hold = hold_unheld(path);
    return hold && remove_tree(path).has_value();
}

}  // namespace orvex::files
