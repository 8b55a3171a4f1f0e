// Descriptors, error texts, paths, and the one reader of files.
#include "orvex/expected.hpp"
#include "orvex/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace orvex::files {

// Only a held descriptor is closed; -1 marks an empty or moved-from Fd.
Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

// The self check keeps a self-move from closing the descriptor it keeps; `o` is left at -1, so
// exactly one owner closes it.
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
    // For example, "/a//./b/" gives ["/", "a", "b"], "./a" keeps [".", "a"], and "a/../b" stays
    // ["a", "..", "b"], since ".." is never resolved.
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
        // Empty parts come from repeated separators; a "." is dropped unless it is the first part
        // of a relative path.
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
    // The text is the system's message followed by the number, as "<message> (os error 13)".
    return std::string(msg) + " (os error " + std::to_string(err) + ")";
}

std::string os_error(const std::error_code& ec) {
    // Errors of the system or generic category take the numeric form too, so both overloads read
    // alike.
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return os_error(ec.value());
    return ec.message();
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Compares text only: nothing on disk is looked at, so links and ".." are not resolved, and a
    // relative and an absolute path to one file differ.
    return components(a.native()) == components(b.native());
}

// Exact multiples use the largest fitting unit: 2,097,152 gives "larger than 2 MiB", 3,072 gives
// "larger than 3 KiB", and 1,500 gives "larger than 1500 bytes"; 0 falls to bytes.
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

// Hands the descriptor out unclosed; the caller owns it from then on.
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
    // O_NOFOLLOW makes a link in the last component fail with ELOOP; lstat then tells such a link
    // apart from other causes of ELOOP, which keep the system's text.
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
    // From here `f` owns the descriptor, so each early return closes it.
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

// Every open and read of a Reader goes through `open_`, so a Reader given another opener applies
// it to read as well.
Reader::Reader() : open_(system_open) {}

Reader::Reader(Open open) : open_(std::move(open)) {}

std::expected<File, std::string> Reader::open(const std::filesystem::path& p, Links links) const {
    return open_(p, links);
}

std::expected<std::string, std::string> Reader::read(const std::filesystem::path& p, std::size_t limit,
                                                     Links links) const {
    ORVEX_TRY(f, open(p, links));
    // A file whose reported size is already past `limit` is refused before any read.
    if (f->size() > limit) return std::unexpected("the file is " + size_text(limit));
    std::string out;
    out.reserve(static_cast<std::size_t>(f->size()));
    // The size can change after fstat: read until the end, never past limit + 1.
    char buf[65536];
    for (;;) {
        // The reads ask for at most limit + 1 bytes in total, enough to see growth past the limit:
        // with limit 10 and a file grown to 20 after fstat, reading stops at 11 bytes and fails.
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

}  // namespace orvex::files
