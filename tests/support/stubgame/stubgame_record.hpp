// Test side of the stub game program: installing it as a version's program,
// reading what it recorded, and letting it end.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvex::stubgame {

// The built stub program.
inline const std::filesystem::path program{ORVEX_STUBGAME};

struct Record {
    std::int64_t start_ns = 0;  // CLOCK_MONOTONIC at the start of main
    std::uint32_t pid = 0;
    std::uint32_t helper = 0;  // the helper it left running ($STUBGAME_HELPER), if any
    std::string cwd;
    std::optional<std::string> mark;  // $STUBGAME_MARK
    std::map<int, std::string> fds;   // open descriptor -> its target
    std::string argv0;
    std::vector<std::string> args;
};

// Copies the stub to folder/name (creating the folder), executable or not.
std::filesystem::path install(const std::filesystem::path& folder, const std::string& name = "orvex",
                              bool executable = true);

// Waits until the stub started for `dir` has written its record, and reads it.
std::optional<Record> wait_record(const std::filesystem::path& dir,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20));

// Removes a previous run's record, so the next wait sees only a new one.
void forget(const std::filesystem::path& dir);

// Lets the stub started for `dir` end.
void let_end(const std::filesystem::path& dir);
// Makes each tidy of the saves in the profile folder `dir` wait, from its start,
// until `let_end(dir)`; `false` lets the later ones end at once again.
void hold_tidy(const std::filesystem::path& dir, bool hold = true);
// Lets the helper the stub started for `dir` left behind end.
void let_helper_end(const std::filesystem::path& dir);

}  // namespace orvex::stubgame
