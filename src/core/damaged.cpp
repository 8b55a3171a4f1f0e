/*
 * Sets a damaged file aside under the first free name among .bad, .bad.1, .bad.2 and so on. If the
 * read failed, the file itself is renamed there; otherwise the read text is written atomically
 * under that name with the given mode.
 */
#include "damaged.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "orvex/files.hpp"

namespace orvex::core::detail {

std::expected<void, std::string> keep_damaged(const std::filesystem::path& file,
                                              const std::expected<std::string, std::string>& read, unsigned mode) {
    struct stat st {};
    // A missing file or anything other than a regular file is left alone, with success.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    for (int n = 0;; ++n) {
        std::filesystem::path bad = file;
        bad += n == 0 ? std::string(".bad") : ".bad." + std::to_string(n);
        struct stat taken {};
        if (::lstat(bad.c_str(), &taken) == 0) continue;
        if (!read) {
            if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, bad.c_str(), RENAME_NOREPLACE) == 0) return {};
            // Another file took the name between the check and the rename, so the next name is
            // tried.
            if (errno == EEXIST) continue;
            return std::unexpected(files::os_error(errno));
        }
        return files::write_atomic(bad, *read, mode);
    }
}

}  // namespace orvex::core::detail
