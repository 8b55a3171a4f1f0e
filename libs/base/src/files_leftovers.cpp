// Finishing or clearing what killed work left behind.
#include "files_detail.hpp"
#include "orvex/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::files {

using detail::rename_noreplace;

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

// A name a record may send a folder back to: one entry of the same folder, and none
// of the launcher's own hidden ones.
bool plain_name(std::string_view name) {
    return !name.empty() && !name.starts_with('.') && name.size() <= 255 && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Finishes the replace a record at `path` tells of: its aside goes back to the name it
// records while that name is missing, and the record goes. False when `path` is no
// record, or one a running launcher holds (which also keeps its aside).
bool finish_record(const std::filesystem::path& folder, const std::filesystem::path& path) {
    auto hold = hold_unheld(path);
    if (!hold) return false;
    char buf[512];
    const ssize_t n = ::read(hold->get(), buf, sizeof buf);
    const auto record = n > 0 ? detail::read_record(std::string_view(buf, std::size_t(n))) : std::nullopt;
    if (!record) return false;
    const std::filesystem::path aside = folder / record->aside, original = folder / record->original;
    struct stat st {};
    if (::lstat(aside.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::lstat(original.c_str(), &st) != 0 &&
        errno == ENOENT) {
        auto aside_hold = hold_unheld(aside);
        if (!aside_hold) return true;
        if (rename_noreplace(aside, original)) (void)sync_folder(folder);
    }
    ::unlink(path.c_str());
    return true;
}

}  // namespace

namespace detail {

std::string record_text(const AsideRecord& record) { return record.aside + '\0' + record.original + '\0'; }

std::optional<AsideRecord> read_record(std::string_view bytes) {
    const std::size_t cut = bytes.find('\0');
    if (cut == std::string_view::npos || !bytes.ends_with('\0')) return std::nullopt;
    AsideRecord record{std::string(bytes.substr(0, cut)), std::string(bytes.substr(cut + 1, bytes.size() - cut - 2))};
    if (!is_temp_name(record.aside) || !plain_name(record.original)) return std::nullopt;
    return record;
}

}  // namespace detail

void clear_leftovers(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (is_temp_name(name)) names.push_back(std::move(name));
    }
    // Records first: a folder put aside by a replace cut short goes back before any
    // aside is removed.
    std::erase_if(names, [&](const std::string& name) {
        struct stat st {};
        const std::filesystem::path path = folder / name;
        return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && finish_record(folder, path);
    });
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
