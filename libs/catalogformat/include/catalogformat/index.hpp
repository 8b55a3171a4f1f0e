// The catalogue index `index.json`: the list of entries, each pointing at one mod
// whose releases live in the catalogue repository or in another repository.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::catalogformat {

// The catalogue repository on the hosting service (owner/name).
inline constexpr std::string_view CATALOGUE_REPO = "Project-Dunel/quillane";

struct IndexEntry {
    std::optional<std::string> mod;      // a mod kept in the catalogue repository
    std::optional<std::string> repo;     // "owner/name" of another repository
    std::optional<std::string> version;  // the release offered
    bool unofficial = false;
    bool official = false;

    // The name messages give the entry: "quillane/<mod>", else the repo, else "(empty entry)".
    std::string label() const;
};

struct Index {
    std::uint32_t format = 0;
    std::vector<IndexEntry> mods;
};

// The strict read of index.json; the error is the reader's text with its position.
std::expected<Index, std::string> parse_index(std::string_view bytes);

}  // namespace orvex::catalogformat
