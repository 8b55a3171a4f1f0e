// Keeping a damaged file of the user's before the launcher replaces it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace orvex::core::detail {

// `file` is about to be replaced although what the reader gave for it (`read`)
// could not be used: its bytes are kept beside it under the first free name of
// "<file>.bad", "<file>.bad.1", ..., never over an earlier one, so a hand edit with
// one typo loses nothing. A file that could not be read at all (its permissions) is
// renamed there, which needs no read permission. Anything but a regular file is no
// file of the user's to keep. An error means it could not be kept: then the caller
// must not replace it either.
std::expected<void, std::string> keep_damaged(const std::filesystem::path& file,
                                              const std::expected<std::string, std::string>& read, unsigned mode);

}  // namespace orvex::core::detail
