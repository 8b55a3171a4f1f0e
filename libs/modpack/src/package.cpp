#include "modpack/package.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "orvex/cat.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/text.hpp"

namespace orvex::modpack::package {

namespace {

using text::cat;

constexpr std::string_view format_prefix = "orvex-mod bw ";
constexpr std::size_t copy_buffer_size = 256 * 1024;

std::string zip_text(zip_t* z) { return zip_error_strerror(zip_get_error(z)); }

bool is_folder_name(std::string_view name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

std::string no_manifest_text() { return cat("the package has no ", manifest::file_name); }

// A file descriptor that closes itself.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd = std::exchange(o.fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

struct EntryFile {
    zip_file_t* f = nullptr;
    ~EntryFile() {
        if (f) zip_fclose(f);
    }
};

// The last component of a path as text (invalid UTF-8 replaced), without its
// final extension; empty when the path has no last component.
std::string stem_of(const std::filesystem::path& path) {
    std::filesystem::path last;
    for (const auto& part : path) {
        if (part.empty() || part == ".") continue;
        last = part == ".." || part == "/" ? std::filesystem::path() : part;
    }
    return text::utf8_lossy(last.stem().native());
}

// Reads an entry's uncompressed bytes in pieces. An entry that yields more or
// fewer bytes than it declares is damaged: the declared sizes are what the limits
// were checked on, and a short entry would be written as a cut-off file.
template <class Sink>
std::expected<void, std::string> read_entry(zip_file_t* f, std::string_view name, std::uint64_t declared,
                                            std::span<char> buffer, Sink&& sink) {
    std::uint64_t seen = 0;
    while (true) {
        zip_int64_t n = zip_fread(f, buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(std::string(zip_file_strerror(f)));
        if (n == 0) {
            if (seen < declared)
                return std::unexpected(cat(name, " is damaged: it holds less data than the package declares for it"));
            return {};
        }
        seen += static_cast<std::uint64_t>(n);
        if (seen > declared) {
            return std::unexpected(cat(name, " is damaged: it holds more data than the package declares for it"));
        }
        ORVEX_CHECK(sink(std::string_view(buffer.data(), static_cast<std::size_t>(n))));
    }
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(files::os_error(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Opens (creating when missing) the sub-folder `name` of `parent` without
// following a symbolic link, so no write can leave the target folder.
std::expected<Fd, std::string> enter_folder(int parent, const std::string& name) {
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
        return std::unexpected(files::os_error(errno));
    }
    int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(files::os_error(errno));
    return Fd(fd);
}

std::uint64_t le(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Exactly `n` bytes at `offset`, or false.
bool read_at(int fd, std::uint64_t offset, unsigned char* out, std::size_t n) {
    while (n > 0) {
        ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> stored_names(const files::Reader& reader,
                                                                  const std::filesystem::path& path) {
    const std::string damaged = "the package's list of entries is damaged";
    ORVEX_TRY(opened, reader.open(path));
    Fd f(opened->release());
    const std::uint64_t size = opened->size();

    // The end record lies in the last 22 bytes plus at most a 65,535-byte comment;
    // the last signature that fits is the one readers take.
    constexpr std::size_t end_len = 22;
    const std::size_t tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_len + 0xFFFF));
    std::vector<unsigned char> tail(tail_len);
    if (tail_len < end_len || !read_at(f.fd, size - tail_len, tail.data(), tail_len)) return std::unexpected(damaged);
    std::size_t at = tail_len - end_len + 1;
    do {
        --at;
    } while (at > 0 && le(&tail[at], 4) != 0x06054b50);
    if (le(&tail[at], 4) != 0x06054b50) return std::unexpected(damaged);
    const unsigned char* end = &tail[at];
    std::uint64_t count = le(end + 10, 2), cd_size = le(end + 12, 4), cd_offset = le(end + 16, 4);
    if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
        // ZIP64: a locator right before the end record points at the larger record.
        // Without the locator the values are taken as they stand.
        const std::uint64_t end_at = size - tail_len + at;
        unsigned char loc[20], rec[56];
        if (end_at >= 20 && read_at(f.fd, end_at - 20, loc, 20) && le(loc, 4) == 0x07064b50) {
            if (!read_at(f.fd, le(loc + 8, 8), rec, 56) || le(rec, 4) != 0x06064b50) return std::unexpected(damaged);
            count = le(rec + 32, 8);
            cd_size = le(rec + 40, 8);
            cd_offset = le(rec + 48, 8);
        }
    }
    // Each entry takes at least 46 bytes of the directory, so the count is bounded by the file.
    if (cd_offset > size || cd_size > size - cd_offset || count > cd_size / 46) return std::unexpected(damaged);

    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    std::uint64_t pos = cd_offset;
    const std::uint64_t cd_end = cd_offset + cd_size;
    for (std::uint64_t i = 0; i < count; ++i) {
        unsigned char head[46];
        if (pos + 46 > cd_end || !read_at(f.fd, pos, head, 46) || le(head, 4) != 0x02014b50)
            return std::unexpected(damaged);
        const std::size_t name_len = le(head + 28, 2), extra_len = le(head + 30, 2), comment_len = le(head + 32, 2);
        if (pos + 46 + name_len + extra_len + comment_len > cd_end) return std::unexpected(damaged);
        std::string name(name_len, '\0');
        if (!read_at(f.fd, pos + 46, reinterpret_cast<unsigned char*>(name.data()), name_len))
            return std::unexpected(damaged);
        names.push_back(std::move(name));
        pos += 46 + name_len + extra_len + comment_len;
    }
    return names;
}

void Archive::Close::operator()(::zip* z) const {
    if (z) zip_discard(z);
}

std::expected<Archive, std::string> open_archive(const files::Reader& reader, const std::filesystem::path& path) {
    ORVEX_TRY(opened, reader.open(path));
    FILE* file = ::fdopen(opened->fd(), "rb");
    if (!file) return std::unexpected(files::os_error(errno));
    (void)opened->release();  // the stream owns the descriptor now
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
    if (!source) {
        std::fclose(file);
        std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected("not a .bw package: " + reason);
    }
    zip_t* z = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!z) {
        zip_source_free(source);
        std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected("not a .bw package: " + reason);
    }
    zip_error_fini(&error);
    Archive archive(z);

    int length = 0;
    const char* comment = zip_get_archive_comment(z, &length, ZIP_FL_ENC_RAW);
    if (comment && length > 0) {
        std::string text = text::utf8_lossy(std::string_view(comment, static_cast<std::size_t>(length)));
        if (text.starts_with(format_prefix)) {
            std::string rest = text.substr(format_prefix.size());
            if (text::trim(rest) != "1") {
                return std::unexpected(
                    cat("this package is format version ", rest, "; this version of sovek reads version 1"));
            }
        }
    }
    return archive;
}

std::expected<Info, std::string> inspect(const files::Reader& reader, const std::filesystem::path& path) {
    ORVEX_TRY(archive, open_archive(reader, path));
    zip_t* z = archive->get();

    Info info;
    zip_int64_t count = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) return std::unexpected(zip_text(z));
        EntryFile entry{zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0)};
        if (!entry.f) return std::unexpected(zip_text(z));
        std::string_view name = st.name ? st.name : "";
        if (!is_folder_name(name)) info.entries.push_back({std::string(name), st.size});
    }

    zip_int64_t at = zip_name_locate(z, std::string(manifest::file_name).c_str(), 0);
    if (at < 0) return std::unexpected(no_manifest_text());
    zip_stat_t st;
    zip_stat_init(&st);
    EntryFile entry{zip_fopen_index(z, static_cast<zip_uint64_t>(at), 0)};
    if (!entry.f || zip_stat_index(z, static_cast<zip_uint64_t>(at), 0, &st) != 0) {
        return std::unexpected(no_manifest_text());
    }
    std::string too_large = cat("the package's ", manifest::file_name, " is larger than 1 MiB");
    if (st.size > max_manifest_size) return std::unexpected(too_large);

    std::string content;
    char buffer[16 * 1024];
    auto read = read_entry(entry.f, manifest::file_name, st.size, buffer,
                           [&](std::string_view piece) -> std::expected<void, std::string> {
                               content.append(piece);
                               return {};
                           });
    ORVEX_CHECK(read);
    if (!text::is_utf8(content)) {
        return std::unexpected(cat("the package's ", manifest::file_name, " is not UTF-8 text"));
    }
    info.manifest = Manifest::parse(content, stem_of(path));
    return info;
}

std::expected<void, std::string> portable(std::string_view name) {
    std::string_view rest = name;
    while (true) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        std::string stem = text::ascii_lower(part.substr(0, part.find('.')));
        bool reserved = stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" ||
                        (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' &&
                         stem[3] <= '9');
        if (reserved) return std::unexpected(cat(name, ": ", part, " is a reserved name on Windows"));
        if (!part.empty() && (part.back() == ' ' || part.back() == '.')) {
            return std::unexpected(cat(name, ": a name may not end in a dot or a space"));
        }
        if (slash == std::string_view::npos) return {};
        rest.remove_prefix(slash + 1);
    }
}

std::expected<std::vector<Planned>, std::string> plan(std::span<const EntryFacts> entries) {
    std::vector<Planned> planned;
    planned.reserve(entries.size());
    std::vector<std::string_view> files;
    std::uint64_t total = 0;
    bool has_manifest = false;

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const EntryFacts& e = entries[i];
        if (e.open_error) return std::unexpected(*e.open_error);

        std::string_view path = e.name;
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        std::string unsafe = cat("unsafe path in package: ", path);
        if (path.empty() || path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
            return std::unexpected(unsafe);
        }
        Planned p;
        p.index = i;
        p.size = e.size;
        p.folder = e.folder;
        for (std::string_view rest = path;;) {
            std::size_t slash = rest.find('/');
            std::string_view part = rest.substr(0, slash);
            if (part.empty() || part == "." || part == ".." || part.find(':') != std::string_view::npos) {
                return std::unexpected(unsafe);
            }
            p.parts.emplace_back(part);
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        ORVEX_CHECK(portable(path));
        if (e.size > max_entry_size || e.size / std::max<std::uint64_t>(e.compressed, 1) > max_expansion) {
            return std::unexpected(cat(path, " is too large to unpack"));
        }
        total += e.size;
        if (total > max_total_size) return std::unexpected("the package is too large to unpack");
        if (!e.folder) {
            if (path == manifest::file_name) has_manifest = true;
            files.push_back(path);
        }
        planned.push_back(std::move(p));
    }

    if (!has_manifest) return std::unexpected(no_manifest_text());
    std::unordered_map<std::string, std::string_view> first_of;
    for (std::string_view path : files) {
        auto [it, fresh] = first_of.try_emplace(text::to_lower(path), path);
        if (!fresh) return std::unexpected(cat(it->second, " and ", path, " differ only by case"));
    }
    return planned;
}

std::expected<void, std::string> unpack(const files::Reader& reader, const std::filesystem::path& path,
                                        const std::filesystem::path& target) {
    ORVEX_TRY(archive, open_archive(reader, path));
    zip_t* z = archive->get();

    zip_int64_t count = zip_get_num_entries(z, 0);
    std::vector<EntryFacts> facts(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    for (zip_int64_t i = 0; i < count; ++i) {
        EntryFacts& f = facts[static_cast<std::size_t>(i)];
        zip_stat_t st;
        zip_stat_init(&st);
        EntryFile entry{zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0)};
        if (!entry.f || zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
            f.open_error = zip_text(z);
            // Nothing after the first entry that fails to open is looked at.
            facts.resize(static_cast<std::size_t>(i) + 1);
            break;
        }
        f.name = st.name ? st.name : "";
        f.size = st.size;
        f.compressed = st.comp_size;
        f.folder = is_folder_name(f.name);
    }
    // The checks see the names as stored: a NUL must not pass as the blank the
    // ZIP reader shows in its place.
    ORVEX_TRY(stored, stored_names(reader, path));
    if (stored->size() != static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)))
        return std::unexpected("the package's list of entries is damaged");
    for (std::size_t i = 0; i < facts.size(); ++i)
        if ((*stored)[i].find('\0') != std::string::npos) facts[i].name = (*stored)[i];
    ORVEX_TRY(planned, plan(facts));

    std::error_code ec;
    std::filesystem::create_directories(target, ec);
    if (ec) return std::unexpected(files::os_error(ec));
    Fd root(::open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0) return std::unexpected(files::os_error(errno));

    std::vector<char> buffer(copy_buffer_size);
    for (const Planned& p : *planned) {
        // Walk down to the entry's parent folder, creating what is missing.
        std::size_t depth = p.folder ? p.parts.size() : p.parts.size() - 1;
        Fd here;
        int dir = root.fd;
        for (std::size_t k = 0; k < depth; ++k) {
            ORVEX_TRY(next, enter_folder(dir, p.parts[k]));
            here = std::move(*next);
            dir = here.fd;
        }
        if (p.folder) continue;

        EntryFile entry{zip_fopen_index(z, p.index, 0)};
        if (!entry.f) return std::unexpected(zip_text(z));
        Fd out(::openat(dir, p.parts.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (out.fd < 0) return std::unexpected(files::os_error(errno));
        auto copied = read_entry(entry.f, facts[p.index].name, p.size, buffer,
                                 [&](std::string_view piece) { return write_all(out.fd, piece); });
        if (!copied) return copied;
        int fd = std::exchange(out.fd, -1);
        if (::close(fd) != 0) return std::unexpected(files::os_error(errno));
    }
    return {};
}

}  // namespace orvex::modpack::package
