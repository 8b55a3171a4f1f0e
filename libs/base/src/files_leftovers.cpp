// Finishing or clearing what killed work left behind.
#include "files_detail.hpp"
#include "orvex/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string_view>
#include <vector>

namespace orvex::files {

using detail::rename_noreplace;
using detail::same_file;

namespace {

// The hold on a leftover file or folder, or none when a running launcher has it or
// it is neither.
std::optional<Fd> hold_unheld(const std::filesystem::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return std::nullopt;
    if (!hold_name(fd.get(), path)) return std::nullopt;
    return fd;
}

// A folder put aside by the fallback replace holds a file that records its own name;
// that file bears the aside's own random name, which nothing staged can know in advance.
bool plain_name(std::string_view name) {
    return !name.empty() && !name.starts_with('.') && name.size() <= 255 && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace

void clear_leftovers(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (is_temp_name(name)) names.push_back(std::move(name));
    }
    for (const std::string& name : names) {
        const std::filesystem::path path = folder / name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            ::unlink(path.c_str());
            continue;
        }
        auto hold = hold_unheld(path);
        if (!hold) continue;
        if (S_ISDIR(st.st_mode)) {
            // A folder put aside by a replace cut short, whose own name is free again.
            Fd record(::openat(hold->get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            char buf[256];
            const ssize_t n = record.get() >= 0 ? ::read(record.get(), buf, sizeof buf) : -1;
            const std::string original = n > 0 ? std::string(buf, std::size_t(n)) : std::string();
            struct stat there {};
            if (n > 0 && n < ssize_t(sizeof buf) && plain_name(original) &&
                ::lstat((folder / original).c_str(), &there) != 0 && errno == ENOENT &&
                rename_noreplace(path, folder / original)) {
                ::unlinkat(hold->get(), name.c_str(), 0);
                continue;
            }
        }
        (void)remove_tree(path);
    }
}

bool remove_unheld(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISLNK(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    auto hold = hold_unheld(path);
    return hold && remove_tree(path).has_value();
}

}  // namespace orvex::files
