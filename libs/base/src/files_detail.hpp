// What the parts of the file helpers share and nobody else uses.
#pragma once

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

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

// The folder a path's last component lives in, for fsync after a rename.
std::filesystem::path folder_of(const std::filesystem::path& p);

// `target` without a trailing separator, so its file name is its last component.
std::filesystem::path without_trailing(const std::filesystem::path& target);

// remove_tree of `name` in the folder open on `dir` (or AT_FDCWD for a path).
std::expected<void, std::string> remove_at(int dir, const char* name);

}  // namespace orvex::files::detail
