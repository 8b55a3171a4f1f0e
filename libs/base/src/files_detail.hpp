// What the parts of the file helpers share and nobody else uses.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex/files.hpp"

namespace orvex::files::detail {

bool is_dir(const std::filesystem::path& p);

constexpr std::string_view TEMP_PREFIX = ".orvex-";

// A fresh name of the temporary form.
std::string temp_name();

bool same_file(const struct stat& a, const struct stat& b);

// Renames `from` to `to` only while nothing is at `to`; 0 or the errno. A file
// system that cannot promise that (EINVAL) gets a look first: `to` is a fresh random
// name or a name just seen missing, so the plain rename replaces nothing there.
int rename_new(const std::filesystem::path& from, const std::filesystem::path& to);
std::expected<void, std::string> rename_noreplace(const std::filesystem::path& from, const std::filesystem::path& to);

// A new file of the temporary form in the folder open on `parent_fd` (at path
// `parent`), created exclusively with `mode` and held (hold_name): no other writer
// or clearing, in this launcher or another, takes it. Its descriptor and path.
std::expected<std::pair<Fd, std::filesystem::path>, std::string> create_held_temp(int parent_fd,
                                                                                  const std::filesystem::path& parent,
                                                                                  unsigned mode);

// The folder a path's last component lives in, for fsync after a rename.
std::filesystem::path folder_of(const std::filesystem::path& p);

// `target` without a trailing separator, so its file name is its last component.
std::filesystem::path without_trailing(const std::filesystem::path& target);

// remove_tree of `name` in the folder open on `dir` (or AT_FDCWD for a path).
std::expected<void, std::string> remove_at(int dir, const char* name);

// The names in the folder open on `dir`, without "." and "..". `err` is 0, or the
// errno of a listing that failed or was cut short (the names read until then are given).
std::vector<std::string> names_at(int dir, int& err);

// The record of a folder a replace put aside where the file system refuses the swap:
// a file of the temporary form beside it, naming the aside and the name it goes back
// to, so a kill between the two renames leaves clear_leftovers what to put back. It
// lies in the folder's parent, never inside the user's folder, and goes before the
// old folder is removed: once the record is gone, the aside is only a leftover.
struct AsideRecord {
    std::string aside;     // a temporary name (is_temp_name)
    std::string original;  // the name the folder goes back to
};
std::string record_text(const AsideRecord& record);
// None for bytes that are no whole record (a temporary file of other work, one cut short).
std::optional<AsideRecord> read_record(std::string_view bytes);

}  // namespace orvex::files::detail
