// Removal of folders, never through a link, and of a user's item in one rename.
#include "files_detail.hpp"
#include "orvex/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

namespace orvex::files {

using detail::folder_of;
using detail::remove_at;
using detail::rename_new;
using detail::temp_name;
using detail::without_trailing;

namespace detail {

std::vector<std::string> names_at(int dir, int& err) {
    std::vector<std::string> names;
    err = 0;
    const int listing_fd = ::dup(dir);
    if (listing_fd < 0) {
        err = errno;
        return names;
    }
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        err = errno;
        ::close(listing_fd);
        return names;
    }
    // The copy shares its position with `dir`, which may have been listed before.
    ::rewinddir(listing);
    errno = 0;
    while (const dirent* e = ::readdir(listing)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) err = errno;
    ::closedir(listing);
    return names;
}

}  // namespace detail

namespace {

// A path below a removed item, as its names one level each.
using Names = std::vector<std::string>;

// Removes what the folder open on `dir` holds, never opening a link, but for the
// paths `last` (each from its name at level `depth`) and the folders leading to them.
void remove_inside(int dir, std::string& first_error, const std::vector<const Names*>& last = {},
                   std::size_t depth = 0) {
    auto note = [&](int err) {
        if (first_error.empty()) first_error = os_error(err);
    };
    int listed = 0;
    const std::vector<std::string> names = detail::names_at(dir, listed);
    if (listed != 0) note(listed);
    for (const std::string& name : names) {
        bool kept = false;
        std::vector<const Names*> below;
        for (const Names* path : last) {
            if ((*path)[depth] != name) continue;
            if (path->size() == depth + 1)
                kept = true;
            else
                below.push_back(path);
        }
        if (kept) continue;
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) note(errno);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW: a folder swapped for a link after the look is not entered.
            Fd sub(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.get() >= 0) {
                remove_inside(sub.get(), first_error, below, depth + 1);
                sub = Fd();
                if (!below.empty()) continue;
                if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) continue;
                note(errno);
                continue;
            }
            if (errno != ELOOP && errno != ENOTDIR) {
                if (errno != ENOENT) note(errno);
                continue;
            }
        }
        if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) note(errno);
    }
}

// remove_tree of `path`, but the paths `last` below it go only once everything else
// is gone: a failure before leaves them, and the folders leading to them, in place.
std::expected<void, std::string> remove_last_after(const std::filesystem::path& path,
                                                   const std::vector<std::filesystem::path>& last) {
    std::vector<Names> paths;
    for (const std::filesystem::path& p : last) {
        Names names;
        for (const std::filesystem::path& c : p.relative_path())
            if (!c.empty() && c != ".") names.push_back(c.native());
        if (!names.empty()) paths.push_back(std::move(names));
    }
    if (!paths.empty()) {
        // A link or a file is no folder to spare anything in: remove_tree takes it.
        Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() >= 0) {
            std::vector<const Names*> spared;
            for (const Names& names : paths) spared.push_back(&names);
            std::string first_error;
            remove_inside(folder.get(), first_error, spared);
            if (!first_error.empty()) return std::unexpected(first_error);
        }
    }
    return remove_tree(path);
}

}  // namespace

namespace detail {

std::expected<void, std::string> remove_at(int dir, const char* name) {
    struct stat st {};
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return {};
        return std::unexpected(os_error(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlinkat(dir, name, 0) != 0 && errno != ENOENT) return std::unexpected(os_error(errno));
        return {};
    }
    std::string first_error;
    {
        Fd sub(::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sub.get() < 0)
            return errno == ENOENT ? std::expected<void, std::string>{} : std::unexpected(os_error(errno));
        remove_inside(sub.get(), first_error);
    }
    if (::unlinkat(dir, name, AT_REMOVEDIR) != 0 && errno != ENOENT && first_error.empty())
        first_error = os_error(errno);
    if (!first_error.empty()) return std::unexpected(first_error);
    return {};
}

}  // namespace detail

std::expected<void, std::string> remove_tree(const std::filesystem::path& path) {
    return remove_at(AT_FDCWD, path.c_str());
}

std::expected<void, std::string> remove_tree(const Fd& folder, const std::filesystem::path& name) {
    return remove_at(folder.get(), name.c_str());
}

std::expected<void, std::string> remove_aside(const std::filesystem::path& item_in,
                                              const std::vector<std::filesystem::path>& last) {
    const std::filesystem::path item = without_trailing(item_in);
    const std::filesystem::path parent = folder_of(item);
    for (int attempt = 0;; ++attempt) {
        const std::filesystem::path aside = parent / temp_name();
        if (const int err = rename_new(item, aside); err != 0) {
            if (err == EEXIST && attempt < 100) continue;
            return std::unexpected(os_error(err));
        }
        // Gone from every listing now; what a kill leaves is a leftover like any other.
        (void)sync_folder(parent);
        auto removed = remove_last_after(aside, last);
        if (!removed) {
            // What could not be removed goes back under its name: the user sees it is
            // still there, and no clearing tries it again in vain at every listing. A
            // name taken meanwhile leaves it a leftover.
            if (rename_new(aside, item) == 0) (void)sync_folder(parent);
        }
        return removed;
    }
}

}  // namespace orvex::files
