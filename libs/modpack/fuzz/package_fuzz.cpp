// Inspects any bytes as a mod package, from an in-memory file, and checks that
// inspection's answer is consistent with the limits it promises.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "modpack/package.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int fd = ::memfd_create("package.bw", 0);
    if (fd < 0) std::abort();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    static const std::string path = "/proc/self/fd/" + std::to_string(fd);

    auto info = orvex::modpack::package::inspect(orvex::files::Reader{}, path);
    if (info) {
        for (const orvex::modpack::package::ArchiveEntry& e : info->entries) {
            if (!e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\')) std::abort();
        }
    } else if (info.error().empty()) {
        std::abort();
    }
    return 0;
}
