// Reads any bytes as a ZIP archive, from an in-memory file: the entry names as
// stored and, when the ZIP reader opens it, every entry's facts and bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int fd = ::memfd_create("archive.zip", 0);
    if (fd < 0) std::abort();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);

    auto file = orvex::files::Reader{}.open(path);
    if (!file) std::abort();
    (void)orvex::archive::stored_names(*file);
    auto archive = orvex::archive::open(std::move(*file));
    if (!archive) {
        if (archive.error().empty()) std::abort();
        return 0;
    }
    char buffer[4096];
    for (std::uint64_t i = 0, n = std::min<std::uint64_t>(archive->count(), 64); i < n; ++i) {
        auto facts = archive->facts(i);
        if (!facts) continue;
        if (facts->folder != (facts->name.ends_with('/') || facts->name.ends_with('\\'))) std::abort();
        if (facts->mode && *facts->mode > 07777) std::abort();
        auto entry = archive->open_entry(i);
        if (!entry) continue;
        // A bomb is read no further than a few buffers.
        std::uint64_t seen = 0;
        auto read = entry->read(facts->name, facts->size, buffer,
                                [&](std::string_view piece) -> std::expected<void, std::string> {
                                    seen += piece.size();
                                    if (seen > 64 * 1024) return std::unexpected("enough");
                                    return {};
                                });
        if (!read && read.error().empty()) std::abort();
        if (read && seen != facts->size) std::abort();
    }
    return 0;
}
