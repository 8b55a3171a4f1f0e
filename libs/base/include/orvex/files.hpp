// File-system helpers with the launcher's error wording.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace orvex::files {

// Owns an open file descriptor and closes it on every path out of a scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Gives the descriptor up without closing it (to close it checking the result).
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Writes all of `bytes` to `fd`, going on after short writes and interrupted
// calls; the error is the system's text (a full disk says so).
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// "Permission denied (os error 13)": the operating system's text and number.
std::string os_error(int err);
std::string os_error(const std::error_code& ec);

// Paths compared component by component: "a//b/" equals "a/b".
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Size limits of what the launcher reads, far above any real file or answer, so a
// hostile or damaged one fails with a clear text instead of taking all memory.
inline constexpr std::size_t LIST_LIMIT = std::size_t(16) << 20;   // lists and documents
inline constexpr std::size_t MARKER_LIMIT = std::size_t(1) << 20;  // markers, small records, checksum lists

// "larger than 16 MiB": the size part of the texts for a file or answer past its limit.
std::string size_text(std::uint64_t bytes);

enum class Links { follow, refuse };

// A regular file open for reading. Move-only; the descriptor closes with it.
class File {
public:
    File() = default;
    File(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    ~File();
    File(File&& o) noexcept : fd_(o.fd_), size_(o.size_) { o.fd_ = -1; }
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    int fd() const { return fd_; }
    // The size fstat gave when the file was opened.
    std::uint64_t size() const { return size_; }
    // Hands the descriptor over to the caller, who closes it.
    int release();

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The one way the launcher reads files. The App owns one and passes it in; code
// that runs without an App (start-up before it exists, tests, fuzz targets) makes
// the system's own, `Reader{}`. A test gives its own open to make a read fail or
// to record it; `read` goes through the same open, so both see it.
class Reader {
public:
    using Open = std::function<std::expected<File, std::string>(const std::filesystem::path&, Links)>;

    // The system's reader.
    Reader();
    explicit Reader(Open open);

    // Opens a file to read it. The open never waits (a named pipe without a
    // writer, a device), and anything fstat does not call a regular file is
    // refused: "the file is a named pipe, not a regular file"; a folder gives the
    // system's "Is a directory (os error 21)". With Links::refuse a symbolic link
    // as the last component is refused too.
    std::expected<File, std::string> open(const std::filesystem::path& p, Links links = Links::follow) const;

    // The whole file through open, at most `limit` bytes; a larger file fails with
    // "the file is larger than ...", and nothing past the limit is ever held.
    std::expected<std::string, std::string> read(const std::filesystem::path& p, std::size_t limit = LIST_LIMIT,
                                                 Links links = Links::follow) const;

private:
    Open open_;
};

// Copies what is left of the open file `in` to the descriptor `out`: sendfile, or
// read and write where the pair refuses it. The error is the failing call's own
// text, so a full disk says so. `before_chunk` (tests) may fail a chunk with an errno.
std::expected<void, std::string> copy_contents(int in, int out, const std::function<int()>& before_chunk = {});

// Copies the regular file `from`, opened through `reader` without following a link,
// to `to` with `from`'s permission bits. A file already at `to` is refused or
// replaced as `existing` says; a link there is never followed.
enum class Existing { refuse, replace };
std::expected<void, std::string> copy_file(const Reader& reader, const std::filesystem::path& from,
                                           const std::filesystem::path& to, Existing existing,
                                           const std::function<int()>& before_chunk = {});

// Makes `folder` and any missing parents; an existing folder is no error. The error
// is the system's own for the folder that could not be made: a file where the
// folder belongs is "File exists (os error 17)", one where a parent belongs
// "Not a directory (os error 20)".
std::expected<void, std::string> create_dirs(const std::filesystem::path& folder);

// Writes `bytes` to a sibling temporary file (`tmp_path`, or the target's name with
// ".tmp" added when empty) created with `mode`, flushes it and renames it over the
// target, so no reader ever sees half a file. Creates missing parent folders.
// A bare file name in `tmp_path` is taken beside the target. A left-over temporary
// file is narrowed to `mode` before it is written; a link there is not followed.
// On failure the temporary file is left where it is.
std::expected<void, std::string> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                              unsigned mode = 0644, const std::filesystem::path& tmp_path = {});

// The same for a file that several writers (threads, or launchers that cannot see
// each other) may replace at once: each write gets a temporary name of its own
// beside the target ("<target>.tmp.<16 hex digits>", created exclusively), removed
// again when the write fails. The last rename wins; no write ever mixes with another.
std::expected<void, std::string> write_atomic_unique(const std::filesystem::path& target, std::string_view bytes,
                                                     unsigned mode = 0644);

}  // namespace orvex::files
