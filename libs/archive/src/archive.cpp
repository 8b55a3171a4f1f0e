/*
 * Reads ZIP archives through libzip and also walks the central directory by hand to get entry
 * names exactly as stored. open gives libzip a duplicate descriptor while the File stays in the
 * Archive, so stored_names can read the same file with pread at any offset without moving libzip's
 * position. facts turns one directory entry's stat and external attributes into Facts. open_entry
 * hands back an EntryReader whose read streams the entry into a sink while holding it to its
 * declared size. Errors come back as text, with system errors worded by files::os_error.
 */
#include "archive/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "orvex/cat.hpp"
#include "orvex/expected.hpp"

namespace orvex::archive {

namespace {

using text::cat;

// Little-endian value of `bytes` bytes at p, built from the last byte down: {0x34, 0x12} with
// bytes 2 gives 0x1234. The directory fields read with it are 2, 4 or 8 bytes wide, so the value
// fits 64 bits.
std::uint64_t le(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Exactly `n` bytes at `offset`, or false.
bool read_at(int fd, std::uint64_t offset, unsigned char* out, std::size_t n) {
    // pread may return fewer bytes than asked, so the loop keeps reading from the advanced offset
    // until n bytes are in. An interrupted call is retried; an error or end of file (0) before n
    // bytes fails.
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

// The permission bits of the attributes a Unix or DOS archiver stored.
void read_attributes(zip_uint8_t system, zip_uint32_t attributes, Facts& f) {
    // Zero attributes leave mode unset, as do systems other than Unix and DOS.
    if (attributes == 0) return;
    if (system == ZIP_OPSYS_UNIX) {
        // Unix archivers keep st_mode in the high 16 bits: 0100750 << 16 gives mode 0750 and no
        // link, while 0120777 << 16 gives 0777 and a link.
        const unsigned unix_mode = attributes >> 16;
        f.mode = unix_mode & 07777;
        f.link = (unix_mode & S_IFMT) == S_IFLNK;
    } else if (system == ZIP_OPSYS_DOS) {
        // DOS bit 0x10 marks a folder and bit 0x01 read-only. A read-only file gets 0664 & 0555 =
        // 0444, and a folder gets 0775.
        unsigned m = (attributes & 0x10) ? 0775 : 0664;
        if (attributes & 0x01) m &= 0555;
        f.mode = m;
    }
}

}  // namespace

// System errors are worded from their errno by files::os_error; all others use libzip's own text.
std::string error_text(zip_error_t* error) {
    if (zip_error_system_type(error) == ZIP_ET_SYS) return files::os_error(zip_error_code_system(error));
    return zip_error_strerror(error);
}

void EntryReader::Close::operator()(zip_file_t* f) const {
    if (f) zip_fclose(f);
}

// seen counts the bytes read so far. It is checked against declared before the sink runs, so bytes
// past the declared size never reach the sink. With declared 7 and a 4-byte buffer, the reads give
// 4, 3 and then 0, which ends cleanly. A sink failure ends the read with the sink's error.
std::expected<void, std::string> EntryReader::read(std::string_view name, std::optional<std::uint64_t> declared,
                                                   std::span<char> buffer, const Sink& sink) {
    std::uint64_t seen = 0;
    while (true) {
        const zip_int64_t n = zip_fread(f_.get(), buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(error_text(zip_file_get_error(f_.get())));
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

void Archive::Close::operator()(zip_t* z) const {
    if (z) zip_discard(z);
}

std::expected<Archive, std::string> open(files::File file, Check check) {
    // The ZIP reader gets a descriptor of its own; the file stays open beside it
    // for the names as stored.
    const int fd = ::fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
    // F_DUPFD_CLOEXEC gives the lowest free descriptor at or above 0 with close-on-exec set, so
    // child processes started later do not inherit it.
    if (fd < 0) return std::unexpected(files::os_error(errno));
    // From here the stream owns the duplicate and fclose closes it. If fdopen fails, the duplicate
    // is closed by hand.
    FILE* stream = ::fdopen(fd, "rb");
    if (!stream) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(files::os_error(err));
    }
    zip_error_t error;
    zip_error_init(&error);
    // Start 0 and length -1 make the source cover the whole file.
    zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
    // When the source could not be made, the stream is closed here; once the source exists, it
    // holds the stream.
    if (!source) std::fclose(stream);
    const int flags = ZIP_RDONLY | (check == Check::consistency ? ZIP_CHECKCONS : 0);
    // Check::consistency adds ZIP_CHECKCONS, which makes libzip compare local headers with the
    // directory. Without it, an archive whose local header disagrees still opens.
    zip_t* z = source ? zip_open_from_source(source, flags, &error) : nullptr;
    if (!z) {
        // After a failed open the source is still the caller's to free. On success the zip_t holds
        // it, and Archive::Close discards both.
        if (source) zip_source_free(source);
        std::string text = error_text(&error);
        zip_error_fini(&error);
        return std::unexpected(std::move(text));
    }
    zip_error_fini(&error);
    return Archive(std::move(file), z);
}

std::uint64_t Archive::count() const {
    // zip_get_num_entries reports a negative value on error, and that is clamped to 0.
    return static_cast<std::uint64_t>(std::max<zip_int64_t>(zip_get_num_entries(z_.get(), 0), 0));
}

std::string Archive::comment() const {
    int length = 0;
    // ZIP_FL_ENC_RAW returns the comment bytes as stored, with no conversion, so bytes that are
    // not UTF-8 come through unchanged.
    const char* text = zip_get_archive_comment(z_.get(), &length, ZIP_FL_ENC_RAW);
    if (!text || length <= 0) return {};
    return std::string(text, static_cast<std::size_t>(length));
}

std::optional<std::uint64_t> Archive::find(std::string_view name) const {
    // The name is copied to get a NUL-terminated string. The lookup is exact and case-sensitive,
    // as the tests expect.
    const zip_int64_t at = zip_name_locate(z_.get(), std::string(name).c_str(), 0);
    if (at < 0) return std::nullopt;
    return static_cast<std::uint64_t>(at);
}

std::expected<Facts, std::string> Archive::facts(std::uint64_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z_.get(), index, 0, &st) != 0) return std::unexpected(error_text(zip_get_error(z_.get())));
    Facts f;
    f.name = st.name ? st.name : "";
    f.size = st.size;
    f.compressed = st.comp_size;
    // A name ending in either kind of slash counts as a folder.
    f.folder = f.name.ends_with('/') || f.name.ends_with('\\');
    // encrypted and supported use only fields that libzip marks valid. An unknown compression
    // method counts as supported, which leaves the failure to open_entry.
    f.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    f.supported = !(st.valid & ZIP_STAT_COMP_METHOD) || zip_compression_method_supported(st.comp_method, 0);
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // When the attributes can't be read, mode and link keep their defaults.
    if (zip_file_get_external_attributes(z_.get(), index, 0, &system, &attributes) == 0)
        read_attributes(system, attributes, f);
    return f;
}

std::expected<EntryReader, std::string> Archive::open_entry(std::uint64_t index) const {
    zip_file_t* f = zip_fopen_index(z_.get(), index, 0);
    if (!f) return std::unexpected(error_text(zip_get_error(z_.get())));
    return EntryReader(f);
}

// Reads through the File that is kept beside libzip's own descriptor.
std::optional<std::vector<std::string>> Archive::stored_names() const { return archive::stored_names(file_); }

std::optional<std::vector<std::string>> stored_names(const files::File& file) {
    const int fd = file.fd();
    const std::uint64_t size = file.size();

    // The end record lies in the last 22 bytes plus at most a 65,535-byte comment;
    // the last signature that fits is the one readers take.
    constexpr std::size_t end_len = 22;
    // For a 100-byte file tail_len is 100; for a large file it is 22 + 65,535. A file under 22
    // bytes has no room for the end record.
    const std::size_t tail_len = static_cast<std::size_t>(std::min<std::uint64_t>(size, end_len + 0xFFFF));
    std::vector<unsigned char> tail(tail_len);
    if (tail_len < end_len || !read_at(fd, size - tail_len, tail.data(), tail_len)) return std::nullopt;
    // The do-while first steps to tail_len - 22, the last offset where a whole record fits, then
    // walks back toward 0. The check after the loop catches a scan that reached 0 without a match.
    std::size_t at = tail_len - end_len + 1;
    do {
        --at;
    } while (at > 0 && le(&tail[at], 4) != 0x06054b50);
    if (le(&tail[at], 4) != 0x06054b50) return std::nullopt;
    const unsigned char* end = &tail[at];
    // The entry count, directory size and directory offset sit at 10, 12 and 16 in the end record.
    // All-ones in any of them sends the reader to the ZIP64 record.
    std::uint64_t count = le(end + 10, 2), cd_size = le(end + 12, 4), cd_offset = le(end + 16, 4);
    if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF) {
        // ZIP64: a locator right before the end record points at the larger record.
        // Without the locator the values are taken as they stand.
        const std::uint64_t end_at = size - tail_len + at;
        unsigned char loc[20], rec[56];
        if (end_at >= 20 && read_at(fd, end_at - 20, loc, 20) && le(loc, 4) == 0x07064b50) {
            if (!read_at(fd, le(loc + 8, 8), rec, 56) || le(rec, 4) != 0x06064b50) return std::nullopt;
            count = le(rec + 32, 8);
            cd_size = le(rec + 40, 8);
            cd_offset = le(rec + 48, 8);
        }
    }
    // Each entry takes at least 46 bytes of the directory, so the count is bounded by the file.
    if (cd_offset > size || cd_size > size - cd_offset || count > cd_size / 46) return std::nullopt;

    std::vector<std::string> names;
    // The bound above keeps this reservation within what the file's size allows.
    names.reserve(static_cast<std::size_t>(count));
    std::uint64_t pos = cd_offset;
    const std::uint64_t cd_end = cd_offset + cd_size;
    // pos walks the directory entry by entry, and every header with its variable parts must end
    // inside the directory. cd_end cannot overflow because the check above ensures cd_offset +
    // cd_size <= size.
    for (std::uint64_t i = 0; i < count; ++i) {
        unsigned char head[46];
        if (pos + 46 > cd_end || !read_at(fd, pos, head, 46) || le(head, 4) != 0x02014b50) return std::nullopt;
        // The name, extra and comment lengths sit at 28, 30 and 32. Only the name is kept; the
        // extra field and comment are stepped over.
        const std::size_t name_len = le(head + 28, 2), extra_len = le(head + 30, 2), comment_len = le(head + 32, 2);
        if (pos + 46 + name_len + extra_len + comment_len > cd_end) return std::nullopt;
        std::string name(name_len, '\0');
        // The name is kept byte for byte, NUL included, unlike libzip's view of it.
        if (!read_at(fd, pos + 46, reinterpret_cast<unsigned char*>(name.data()), name_len)) return std::nullopt;
        names.push_back(std::move(name));
        pos += 46 + name_len + extra_len + comment_len;
    }
    return names;
}

}  // namespace orvex::archive
