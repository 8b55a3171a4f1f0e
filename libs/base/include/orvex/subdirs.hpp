// Immediate sub-folders of a folder (version folders, mod folders).
#pragma once

#include <filesystem>
#include <vector>

namespace orvex::files {

// Full paths of the folder's immediate sub-folders in listing order (unsorted).
// Symbolic links to folders, unreadable entries and unreadable types are left out;
// a folder that cannot be listed gives the empty list.
std::vector<std::filesystem::path> subdirs(const std::filesystem::path& folder);

}  // namespace orvex::files
