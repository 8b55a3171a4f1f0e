#include "orvex/subdirs.hpp"

namespace orvex::files {

std::vector<std::filesystem::path> subdirs(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return out;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code tec;
        // symlink_status: a link to a folder is not a sub-folder here.
        auto st = it->symlink_status(tec);
        if (tec) continue;
        if (std::filesystem::is_directory(st)) out.push_back(it->path());
    }
    return out;
}

}  // namespace orvex::files
