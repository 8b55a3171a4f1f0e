// Moving a profile's game data to another folder: one rename when the data is the
// profile's alone and the file system allows it, else a staged copy that is
// compared with its source before it is swapped in.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/layout.hpp"
#include "orvex/claims.hpp"
#include "orvex/files.hpp"

namespace orvex::datamove {

namespace fs = std::filesystem;

// The file whose presence marks a folder as game data (written by the game program).
inline constexpr std::string_view MARKER = "orvex_manifest.json";
// Lies at the top of a staging folder until its copy has been compared.
inline constexpr std::string_view PARTIAL = ".orvex_partial";
// In the profile's folder from just before its data is renamed until the profile
// names the new place: a move killed in between is finished (or dropped) from it.
inline constexpr std::string_view INTENT = "data-move.json";

// Points inside a move where a test watches it or makes the disk fail; the
// launcher passes none.
struct Probes {
    // Runs between the copy and the comparison, with the staging folder; tests use it
    // to spoil the copy.
    std::function<void(const fs::path& staging)> after_copy;
    // Runs once the move's intent is on disk, just before the data is renamed.
    std::function<void(const fs::path& target)> before_rename;
    // Runs once the data lies at the target, just before the profile's setting is saved.
    std::function<void(const fs::path& target)> before_save;
    // Asked before each piece of a file's copy; an errno fails the copy as the disk would.
    std::function<int(const fs::path& copy)> copy_fault;
    // Runs after each flush of a folder to disk; an errno fails the flush.
    std::function<int(const fs::path& folder)> flushed;
    // Runs before each entry of a left-over staging folder is removed.
    std::function<void(const fs::path& entry)> clearing;
};

// Success and failure both carry a message for the user. `running`, asked once the
// move holds the profile, tells whether its game runs (the move then stops with
// the running text).
std::expected<std::string, std::string> move_profile_data(claims::Registry& claims, const files::Reader& reader,
                                                          const core::layout::Layout& l, std::string_view name,
                                                          std::string_view to,
                                                          const std::function<bool()>& running = {},
                                                          const Probes& probes = {});

// Finishes a move of the profile's data that a killed launcher left between its
// rename and the profile's update: the profile is pointed at the new folder when the
// data lies whole there and no longer at the old one; otherwise the intent is
// dropped and the profile stays. Skipped while a move of the profile runs.
void finish_move(claims::Registry& claims, const files::Reader& reader, const core::layout::Layout& l,
                 std::string_view name);

// The profile's current data folder: its own data_root, else config.txt's
// "data_root=" line in the home folder, else home/extract.
fs::path source_for(const files::Reader& reader, const fs::path& home, std::string_view data_root);
// The value of the first "data_root=" line with a non-empty value.
std::optional<std::string> config_data_root(std::string_view config_text);
// True when the data now lies at `to`.
bool try_rename(const fs::path& from, const fs::path& to);
fs::path staging_path(const fs::path& to);
// Copies the tree below `from` into the existing folder `to`; refuses links and
// entries that are not regular files, naming them.
std::expected<void, std::string> copy_tree(const files::Reader& reader, const fs::path& from, const fs::path& to,
                                           const Probes& probes = {});
// Names, structure, sizes and contents equal; `.orvex_partial` at the top of
// `staging` is left out.
std::expected<void, std::string> verify(const files::Reader& reader, const fs::path& old_dir, const fs::path& new_dir,
                                        const fs::path& staging);

// Profiles whose data is being moved right now. `play` refuses such a profile with
// `moving_text`, so the game never writes into data that is half copied.
bool moving(const claims::Registry& claims, std::string_view profile);
std::string moving_text(std::string_view profile);

// Held by `play` from its checks until the game is in the running map, so that a
// move cannot begin in between: a move that finds the profile held stops with the
// running text. Refused with `moving_text` while the profile's data is being moved.
std::expected<claims::Claim, std::string> hold_for_start(claims::Registry& claims, std::string_view profile);

}  // namespace orvex::datamove
