// The record ".saves.run" in a profile's folder: which run of the game program (a
// game, a tidy, the import) holds the profile's saves, and its process (id, start
// time and boot). Written by `saves::Hold` once the run's process has started, read
// by every launcher: a run a killed launcher left holds the saves, and its profile,
// for as long as that very process lives, in the next launcher as in its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "orvex/claims.hpp"
#include "orvex/files.hpp"

namespace orvex::core::saves_run {

// The record's name in the profile's folder.
inline constexpr std::string_view FILE_NAME = ".saves.run";

// The record of a run of `kind` (`saves_claims::game`, `tidy` or `import`) whose
// process is `pid`, started and not yet waited for; none when the system does not
// tell who that process is.
std::optional<std::string> record(const files::Reader& reader, const claims::Kind& kind, std::uint64_t pid);

// The kind of the run the record in `folder` names while its process lives; none for
// no record, a damaged one, or one whose process has ended (what that process left
// running does not count, nor a process that got its id later).
const claims::Kind* live(const files::Reader& reader, const std::filesystem::path& folder);

}  // namespace orvex::core::saves_run
