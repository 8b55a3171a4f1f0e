/*
 * Writes chosen entries of a libzip archive below a target folder. It refuses a symbolic link at
 * the target, on a folder on the way, or in a file's place. extract first checks every entry's
 * parts, then opens the target and walks from it to each entry's parent with enter_folder, using
 * mkdirat and then openat with O_NOFOLLOW. It creates each file with openat relative to that
 * parent, so no entry path is resolved as a whole. Each file's bytes pass through read_entry,
 * which holds them to the declared size, into files::write_all, and one buffer is shared by all
 * entries.
 */
#include "archive/extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "orvex/cat.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"

namespace orvex::archive {

namespace {

using text::cat;

// One 256 KiB buffer is reused for every entry's reads.
constexpr std::size_t buffer_size = 256 * 1024;

// Closes the libzip entry handle on every return path of extract.
struct EntryFile {
    zip_file_t* f = nullptr;
    ~EntryFile() {
        if (f) zip_fclose(f);
    }
};

// A part that is empty, "." or "..", or that holds a '/' or NUL, could leave the folder it is
// opened in or name more than one level.
bool plain(const std::string& part) {
    return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos &&
           part.find('\0') == std::string::npos;
}

// Opens (making it when missing) the folder `name` in the folder open on `parent`.
// A link there is refused, never followed.
std::expected<int, std::string> enter_folder(int parent, const std::string& name) {
    // An existing entry of that name is accepted here and left to openat, where O_NOFOLLOW and
    // O_DIRECTORY fail it if it is a link or not a folder. New folders get 0777 less the umask.
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(files::os_error(errno));
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(files::os_error(errno));
    return fd;
}

}  // namespace

std::string error_text(zip_error_t* error) {
    if (zip_error_system_type(error) == ZIP_ET_SYS) return files::os_error(zip_error_code_system(error));
    return zip_error_strerror(error);
}

// Counts bytes the same way as EntryReader::read. Excess bytes are refused before the sink sees
// them, and an entry that comes up short fails when it ends.
std::expected<void, std::string> read_entry(zip_file_t* file, std::string_view name,
                                            std::optional<std::uint64_t> declared, std::span<char> buffer,
                                            const Sink& sink) {
    std::uint64_t seen = 0;
    while (true) {
        const zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(error_text(zip_file_get_error(file)));
        if (n == 0) {
            if (declared && seen < *declared)
                return std::unexpected(cat(name, " is damaged: it holds less data than the package declares for it"));
            return {};
        }
        seen += static_cast<std::uint64_t>(n);
        if (declared && seen > *declared)
            return std::unexpected(cat(name, " is damaged: it holds more data than the package declares for it"));
        ORVEX_CHECK(sink(std::string_view(buffer.data(), static_cast<std::size_t>(n))));
    }
}

std::expected<void, std::string> extract(zip_t* archive, const std::filesystem::path& target,
                                         std::span<const Entry> entries) {
    // Checked whole before anything is written.
    for (const Entry& e : entries)
        if ((e.parts.empty() && !e.folder) || !std::all_of(e.parts.begin(), e.parts.end(), plain))
            return std::unexpected(cat("unsafe path in the archive: ", e.name));

    // One level: a target whose folder was removed meanwhile (a staging folder of a
    // deleted profile) is not made again with its parents.
    ORVEX_CHECK(files::create_dir(target));
    // O_NOFOLLOW refuses a target that is itself a link. From here on, every open is relative to
    // this descriptor.
    files::Fd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) return std::unexpected(files::os_error(errno));

    std::vector<char> buffer(buffer_size);
    for (const Entry& e : entries) {
        // Only a folder entry can have no parts, because the first loop rejected an empty file
        // entry.
        if (e.parts.empty()) continue;  // a folder entry for the target itself
        // Walk down to the entry's parent folder, making what is missing.
        const std::size_t depth = e.folder ? e.parts.size() : e.parts.size() - 1;
        // here keeps the descriptor of the folder last entered, and dir always names it or the
        // root.
        std::optional<files::Fd> here;
        int dir = root.get();
        for (std::size_t k = 0; k < depth; ++k) {
            ORVEX_TRY(next, enter_folder(dir, e.parts[k]));
            here.emplace(*next);
            dir = here->get();
        }
        if (e.folder) continue;

        EntryFile entry{zip_fopen_index(archive, e.index, 0)};
        if (!entry.f) return std::unexpected(error_text(zip_get_error(archive)));
        // O_NOFOLLOW fails on a link in the file's place. An existing regular file is truncated
        // and rewritten, and new files get 0666 less the umask.
        files::Fd out(
            ::openat(dir, e.parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (out.get() < 0) return std::unexpected(files::os_error(errno));
        ORVEX_CHECK(read_entry(entry.f, e.name, e.size, buffer,
                               [&](std::string_view piece) { return files::write_all(out.get(), piece); }));
        // Only the permission bits of the given mode count, so 0100750 becomes 0750.
        if (e.mode && ::fchmod(out.get(), static_cast<mode_t>(*e.mode & 07777)) != 0)
            return std::unexpected(files::os_error(errno));
        // The descriptor is taken out of out and closed here, so a failed close is reported as the
        // entry's error.
        if (::close(out.release()) != 0) return std::unexpected(files::os_error(errno));
    }
    return {};
}

}  // namespace orvex::archive
