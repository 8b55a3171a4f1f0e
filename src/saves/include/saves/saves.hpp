// A profile's save slots: which files are slots, what each save holds, which slot
// is current (slot.txt), and the process-wide cache of place names per cartridge
// image that the saves list draws on.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "nds/save.hpp"
#include "orvex/files.hpp"

namespace orvex::saves {

namespace fs = std::filesystem;

// One row of the saves list as the page sees it.
struct SaveView {
    std::uint32_t slot = 0;
    bool current = false;
    std::string trainer;
    bool female = false;
    std::uint32_t seconds = 0;
    std::uint8_t badges = 0;
    std::uint8_t badge_bits = 0;
    std::vector<nds::save::Member> party;
    std::uint16_t zone = 0;
    std::string place;
    std::uint64_t saved = 0;
    std::string game;  // "black" or "white"
    std::uint8_t language = 0;
};

// {"slot","current","trainer","female","seconds","badges","badgeBits","party",
//  "zone","place","saved","game","language"}, party members as
// {"species","egg","name","level","hp","maxHp"}.
nlohmann::ordered_json to_json(const SaveView& v);

// Slots that games.ini reserves for the game's modes; never listed.
std::set<std::uint32_t> mode_slots(const files::Reader& reader, const fs::path& folder);
// Slot numbers (2 and up) named by the files in folder/slots, unsorted.
std::vector<std::uint32_t> slot_numbers(const fs::path& folder);
// folder/zidadivov.sav for slot 1, else folder/slots/save{N}.sav.
fs::path slot_path(const fs::path& folder, std::uint32_t slot);
// Every readable save in ascending slot order, the current one marked; never fails.
std::vector<SaveView> list(const files::Reader& reader, const fs::path& folder);
// Writes slot.txt through slot.txt.tmp and one rename.
std::expected<void, std::string> set_current(const files::Reader& reader, const fs::path& folder, std::uint32_t slot);

// The fourth letter of a game code for a save's language number.
std::optional<char> language_letter(std::uint8_t language);

// The place names of a cartridge image, one per zone, shared read-only. Read once
// per path for the life of the process; none when the image cannot be read.
using Places = std::shared_ptr<const std::vector<std::string>>;
Places place_names(const files::Reader& reader, const fs::path& image);

}  // namespace orvex::saves
