#include "archive/extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "orvex/cat.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"

namespace orvex::archive {

namespace {

using text::cat;

constexpr std::size_t buffer_size = 256 * 1024;

bool plain(const std::string& part) {
    return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos &&
           part.find('\0') == std::string::npos;
}

// Opens (making it when missing) the folder `name` in the folder open on `parent`.
// A link there is refused, never followed.
std::expected<int, std::string> enter_folder(int parent, const std::string& name) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(files::os_error(errno));
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(files::os_error(errno));
    return fd;
}

}  // namespace

std::expected<void, std::string> extract(const Archive& archive, const std::filesystem::path& target,
                                         std::span<const Entry> entries) {
    // Checked whole before anything is written.
    for (const Entry& e : entries)
        if ((e.parts.empty() && !e.folder) || !std::all_of(e.parts.begin(), e.parts.end(), plain))
            return std::unexpected(cat("unsafe path in the archive: ", e.name));

    // One level: a target whose folder was removed meanwhile (a staging folder of a
    // deleted profile) is not made again with its parents.
    ORVEX_CHECK(files::create_dir(target));
    files::Fd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) return std::unexpected(files::os_error(errno));

    std::vector<char> buffer(buffer_size);
    for (const Entry& e : entries) {
        if (e.parts.empty()) continue;  // a folder entry for the target itself
        // Walk down to the entry's parent folder, making what is missing.
        const std::size_t depth = e.folder ? e.parts.size() : e.parts.size() - 1;
        std::optional<files::Fd> here;
        int dir = root.get();
        for (std::size_t k = 0; k < depth; ++k) {
            ORVEX_TRY(next, enter_folder(dir, e.parts[k]));
            here.emplace(*next);
            dir = here->get();
        }
        if (e.folder) continue;

        ORVEX_TRY(entry, archive.open_entry(e.index));
        files::Fd out(
            ::openat(dir, e.parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (out.get() < 0) return std::unexpected(files::os_error(errno));
        ORVEX_CHECK(entry->read(e.name, e.size, buffer,
                                [&](std::string_view piece) { return files::write_all(out.get(), piece); }));
        if (e.mode && ::fchmod(out.get(), static_cast<mode_t>(*e.mode & 07777)) != 0)
            return std::unexpected(files::os_error(errno));
        if (::close(out.release()) != 0) return std::unexpected(files::os_error(errno));
    }
    return {};
}

}  // namespace orvex::archive
