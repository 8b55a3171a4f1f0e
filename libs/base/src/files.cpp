#include "orvex/files.hpp"
#include "orvex/expected.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace orvex::files {

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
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

std::string os_error(int err);

namespace {

// Writes `bytes` to the temporary file open on `fd`, flushes and closes it, then
// renames it over `target`.
std::expected<void, std::string> finish(int fd, const std::filesystem::path& tmp, const std::filesystem::path& target,
                                        std::string_view bytes) {
    Fd f(fd);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(f.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(f.get()) != 0) return std::unexpected(os_error(errno));
    if (::close(f.release()) != 0) return std::unexpected(os_error(errno));
    if (::rename(tmp.c_str(), target.c_str()) != 0) return std::unexpected(os_error(errno));
    return {};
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
            for (ssize_t done = 0; n > 0 && done < n;) {
                ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) return std::unexpected(os_error(errno));
                done += w;
            }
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

std::expected<void, std::string> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                              unsigned mode, const std::filesystem::path& tmp_path) {
    const std::filesystem::path parent = target.parent_path();
    ORVEX_CHECK(create_dirs(parent));
    std::filesystem::path tmp;
    if (tmp_path.empty()) {
        tmp = target;
        tmp += ".tmp";
    } else if (tmp_path.has_parent_path()) {
        tmp = tmp_path;
    } else {
        tmp = parent / tmp_path;  // a bare name lives beside the target
    }

    {
        Fd f(::open(tmp.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode)));
        if (f.get() < 0) return std::unexpected(os_error(errno));
        // A left-over file keeps its old mode on open; narrow it to ours.
        struct stat st {};
        if (::fstat(f.get(), &st) != 0) return std::unexpected(os_error(errno));
        if ((st.st_mode & 07777 & ~static_cast<mode_t>(mode)) != 0 && ::fchmod(f.get(), static_cast<mode_t>(mode)) != 0)
            return std::unexpected(os_error(errno));
        return finish(f.release(), tmp, target, bytes);
    }
}

std::expected<void, std::string> write_atomic_unique(const std::filesystem::path& target, std::string_view bytes,
                                                     unsigned mode) {
    ORVEX_CHECK(create_dirs(target.parent_path()));
    for (int attempt = 0;; ++attempt) {
        std::uint64_t r = 0;
        if (::getrandom(&r, sizeof r, 0) != sizeof r)
            r = (static_cast<std::uint64_t>(::getpid()) << 32) ^ static_cast<std::uint64_t>(attempt);
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".tmp.%016llx", static_cast<unsigned long long>(r));
        std::filesystem::path tmp = target;
        tmp += suffix;
        // O_EXCL: a name another writer (or anything else) holds is never reused.
        const int fd =
            ::open(tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
        if (fd < 0) {
            if (errno == EEXIST && attempt < 100) continue;
            return std::unexpected(os_error(errno));
        }
        auto done = finish(fd, tmp, target, bytes);
        if (!done) ::unlink(tmp.c_str());  // nobody else would ever find it
        return done;
    }
}

}  // namespace orvex::files
