// Copies of files and folders, read through the reader.
#include "files_detail.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/text.hpp"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace orvex::files {

using detail::is_dir;

// Copies from `in`'s current offset to its end, calling `before_chunk` first in each round; a
// nonzero answer is an errno that stops the copy. sendfile moves the data in the kernel until it
// refuses this pair, and then read and write take over for good.
std::expected<void, std::string> copy_contents(int in, int out, const std::function<int()>& before_chunk) {
    // At most 1 MiB (1,048,576 bytes) per round.
    constexpr std::size_t chunk = 1 << 20;
    bool plain = false;  // sendfile refused this pair: read and write instead
    std::vector<char> buffer;
    for (;;) {
        if (before_chunk)
            if (const int err = before_chunk(); err != 0) return std::unexpected(os_error(err));
        ssize_t n = 0;
        if (!plain) {
            n = ::sendfile(out, in, nullptr, chunk);
            // The switch happens only while `out` is still at offset 0, before anything was
            // written, so it neither repeats nor skips bytes; a refusal that comes later is
            // returned as an error below.
            if (n < 0 && (errno == EINVAL || errno == ENOSYS) && ::lseek(out, 0, SEEK_CUR) == 0) {
                plain = true;
                continue;
            }
        } else {
            buffer.resize(chunk);
            n = ::read(in, buffer.data(), chunk);
            if (n > 0) ORVEX_CHECK(write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))));
        }
        // EINTR repeats the round, `before_chunk` included.
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        if (n == 0) return {};
    }
}

// `refuse` gives O_EXCL, which fails on any entry at `to`; otherwise an existing file is
// truncated. O_NOFOLLOW keeps a link at `to` from being written through. The file stays 0600 until
// the content is in, and then fchmod copies the source's mode bits, setuid, setgid and sticky
// included.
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

namespace {

// copy_tree into the folder `to`, which is there: a folder removed meanwhile (its
// profile deleted) is never made again, so the copy fails instead.
std::expected<void, std::string> copy_into(const Reader& reader, const std::filesystem::path& from,
                                           const std::filesystem::path& to, const TreeCopy& options) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(from, ec), end;
    if (ec) return std::unexpected(os_error(ec));
    for (; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(os_error(ec));
        const fs::path src = it->path();
        const fs::path dst = to / src.filename();
        // symlink_status reports a link as a link, so a link to a folder is never descended into.
        const fs::file_status st = fs::symlink_status(src, ec);
        if (ec) return std::unexpected(os_error(ec));
        if (fs::is_directory(st)) {
            // An entry already at `dst` is merged into only under `replace`, and only when it is a
            // real folder, not a link to one.
            if (::mkdir(dst.c_str(), 0777) != 0 && !(errno == EEXIST && options.existing == Existing::replace &&
                                                     is_dir(dst) && !fs::is_symlink(fs::symlink_status(dst, ec))))
                return std::unexpected(os_error(EEXIST));
            ORVEX_CHECK(copy_into(reader, src, dst, options));
        } else if (fs::is_regular_file(st)) {
            // The reader checks again: what was a file when listed may not be now.
            std::function<int()> hook;
            // The hook passes the destination file's path; it refers to `dst`, which lives until
            // copy_file returns.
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

// The top folder is made by create_dir; every folder below it goes through copy_into's own mkdir
// rules.
std::expected<void, std::string> copy_tree(const Reader& reader, const std::filesystem::path& from,
                                           const std::filesystem::path& to, const TreeCopy& options) {
    ORVEX_CHECK(create_dir(to));
    return copy_into(reader, from, to, options);
}

}  // namespace orvex::files
