/*
 * Lists the saves in a profile's saves folder for display, chooses which save the game loads, maps
 * language codes to letters, and looks up place names per ROM image. list gathers slot numbers
 * from the slots folder and the slot-1 file and drops the slots that games.ini lines claim. It
 * parses each file into a SaveView row and marks one row current from slot.txt. set_current checks
 * the slot against that same listing before writing slot.txt atomically. place_names keeps one
 * shared, mutex-guarded cache of name lists keyed by normalized image path. Only regular files are
 * read, and unreadable or invalid files yield fewer rows rather than errors.
 */
#include "saves/saves.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <limits>
#include <map>
#include <mutex>

#include "orvex/cat.hpp"
#include "nds/msg.hpp"
#include "nds/rom.hpp"
#include "orvex/files.hpp"
#include "orvex/text.hpp"

namespace orvex::saves {

namespace {

// Slot 1 lives in the folder itself under this name; every other slot is slots/save<N>.sav.
constexpr std::string_view SLOT1 = "zidadivov.sav";

// Words of UTF-8 text separated by Unicode white space.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::u32string word;
    for (char32_t c : text::to_u32(line)) {
        if (text::is_white_space(c)) {
            // A run of several white-space characters produces no empty words.
            if (!word.empty()) out.push_back(text::from_u32(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) out.push_back(text::from_u32(word));
    return out;
}

// ASCII digits after an optional sign; no overflow.
template <class T>
std::optional<T> parse_number(std::string_view s, bool allow_minus) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || (allow_minus && s.front() == '-'))) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // A bare sign or empty text is not a number.
    if (s.empty()) return std::nullopt;
    // Accumulate towards the sign so the most negative value fits too.
    T v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const T d = static_cast<T>(c - '0');
        if (negative) {
            // Bound checked before multiplying. For int64 with v = -922337203685477580 and d = 8,
            // (min + 8) / 10 equals v, so v * 10 - 8 lands exactly on the minimum. For uint32 with
            // v = 429496729 and d = 6, (max - 6) / 10 is 429496728, so the result is none.
            if (v < (std::numeric_limits<T>::min() + d) / 10) return std::nullopt;
            v = static_cast<T>(v * 10 - d);
        } else {
            if (v > (std::numeric_limits<T>::max() - d) / 10) return std::nullopt;
            v = static_cast<T>(v * 10 + d);
        }
    }
    return v;
}

bool regular_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Only regular files are read: a pipe or a device placed in the saves folder would
// block the read for ever (on the UI thread, for set_current_save) or never end.
std::optional<std::string> read_regular(const files::Reader& reader, const fs::path& p) {
    if (!regular_file(p)) return std::nullopt;
    auto bytes = reader.read(p);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::string read_utf8(const files::Reader& reader, const fs::path& p) {
    auto bytes = read_regular(reader, p);
    // Unreadable or non-UTF-8 content yields the empty text, which callers treat like a missing
    // file.
    if (!bytes || !text::is_utf8(*bytes)) return {};
    return std::move(*bytes);
}

std::uint64_t modified_seconds(const fs::path& p) {
    struct stat st {};
    // A failed stat or a time before 1970 gives 0, which loses every comparison in mark_newest.
    if (::stat(p.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

SaveView row(std::uint32_t slot, const nds::save::Save& s, std::uint64_t saved) {
    SaveView v;
    v.slot = slot;
    v.trainer = s.trainer;
    v.female = s.female;
    v.seconds = s.seconds;
    // The count of set bits: badge_bits 0b1011 gives 3.
    v.badges = static_cast<std::uint8_t>(std::popcount(s.badge_bits));
    v.badge_bits = s.badge_bits;
    v.party = s.party;
    v.zone = s.zone;
    v.saved = saved;
    // Any edition other than White is shown as "black".
    v.game = s.edition == nds::Edition::White ? "white" : "black";
    v.language = s.language;
    return v;
}

// The slot slot.txt asks for: a number, nothing (slot 1), or "newest" when the
// number is out of the slot range.
struct Wanted {
    bool newest = false;
    std::uint32_t slot = 1;
};

Wanted wanted_slot(const files::Reader& reader, const fs::path& folder) {
    // Only the first word counts, so "4 extra" still asks for slot 4.
    const std::vector<std::string> w = words(read_utf8(reader, folder / "slot.txt"));
    if (w.empty()) return {};
    auto n = parse_number<std::int64_t>(w.front(), true);
    // Text that is not a number falls back to slot 1.
    if (!n) return {};
    // For example, "-3" and "4294967296" both ask for the newest, and "0" is read as slot 1.
    if (*n < 0 || *n > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) return {true, 0};
    return {false, *n == 0 ? 1u : static_cast<std::uint32_t>(*n)};
}

void mark_newest(std::vector<SaveView>& rows) {
    if (rows.empty()) return;
    std::size_t best = 0;
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].saved >= rows[best].saved) best = i;  // a tie goes to the higher slot
    rows[best].current = true;
}

// Paths compared component by component, without asking the file system.
std::string cache_key(const fs::path& p) {
    std::string key;
    bool first = true;
    for (const fs::path& c : p) {
        // Empty components from a trailing slash are skipped, as is "." after the first component,
        // so "a/./b/" and "a/b" both give "a/b".
        if (c.empty() || (c == "." && !first)) continue;
        // A root component already ends in '/', so "/a" stays "/a" rather than becoming "//a".
        if (!first && key.back() != '/') key += '/';
        key += c.native();
        first = false;
    }
    return key;
}

// Maps cache_key strings to shared name lists; mu guards every access to lists.
struct PlaceCache {
    std::mutex mu;
    std::map<std::string, Places, std::less<>> lists;
};

// A function-local static, built on first use and shared by every caller.
PlaceCache& places() {
    static PlaceCache cache;
    return cache;
}

}  // namespace

// Keys are written in insertion order with camelCase names, so "slot" always comes first.
nlohmann::ordered_json to_json(const SaveView& v) {
    nlohmann::ordered_json party = nlohmann::ordered_json::array();
    for (const nds::save::Member& m : v.party) {
        nlohmann::ordered_json j;
        j["species"] = m.species;
        j["egg"] = m.egg;
        j["name"] = m.name;
        j["level"] = m.level;
        j["hp"] = m.hp;
        j["maxHp"] = m.max_hp;
        party.push_back(std::move(j));
    }
    nlohmann::ordered_json j;
    j["slot"] = v.slot;
    j["current"] = v.current;
    j["trainer"] = v.trainer;
    j["female"] = v.female;
    j["seconds"] = v.seconds;
    j["badges"] = v.badges;
    j["badgeBits"] = v.badge_bits;
    j["party"] = std::move(party);
    j["zone"] = v.zone;
    j["place"] = v.place;
    j["saved"] = v.saved;
    j["game"] = v.game;
    j["language"] = v.language;
    return j;
}

// Slot numbers claimed by games.ini, which list hides. Lines starting with '#' and lines with
// fewer than six words are ignored, and the first word must be a nonzero number.
std::set<std::uint32_t> mode_slots(const files::Reader& reader, const fs::path& folder) {
    std::set<std::uint32_t> out;
    const std::string ini = read_utf8(reader, folder / "games.ini");
    std::size_t pos = 0;
    while (pos < ini.size()) {
        std::size_t nl = ini.find('\n', pos);
        std::string_view line(ini.data() + pos, (nl == std::string::npos ? ini.size() : nl) - pos);
        pos = nl == std::string::npos ? ini.size() : nl + 1;
        // Strips the '\r' of CRLF line endings.
        if (nl != std::string::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('#')) continue;
        const std::vector<std::string> fields = words(line);
        if (fields.size() < 6) continue;
        auto n = parse_number<std::uint32_t>(fields.front(), false);
        if (n && *n != 0) out.insert(*n);
    }
    return out;
}

// Accepts only "save<digits>.sav" with no sign or leading zero and a value of 2 or more:
// "save12.sav" gives 12, while "save012.sav" and "save1.sav" are skipped.
std::vector<std::uint32_t> slot_numbers(const fs::path& folder) {
    std::vector<std::uint32_t> out;
    std::error_code ec;
    fs::directory_iterator it(folder / "slots", ec), end;
    if (ec) return out;
    // An iteration error stops the scan and keeps the slots found so far.
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().native();
        if (name.size() < 8 || !name.starts_with("save") || !name.ends_with(".sav") || !text::is_utf8(name)) continue;
        // Cuts off the four characters of "save" at the front and of ".sav" at the end.
        std::string_view digits = std::string_view(name).substr(4, name.size() - 8);
        if (digits.empty() || digits.front() == '0' || digits.front() == '+') continue;
        auto n = parse_number<std::uint32_t>(digits, false);
        if (n && *n >= 2) out.push_back(*n);
    }
    return out;
}

fs::path slot_path(const fs::path& folder, std::uint32_t slot) {
    // Slot 1 is never under slots/, which is why slot_numbers ignores "save1.sav".
    if (slot == 1) return folder / SLOT1;
    return folder / "slots" / text::cat("save", slot, ".sav");
}

std::vector<SaveView> list(const files::Reader& reader, const fs::path& folder) {
    std::vector<std::uint32_t> slots = slot_numbers(folder);
    if (regular_file(folder / SLOT1)) slots.push_back(1);
    std::sort(slots.begin(), slots.end());
    // Sorted and made unique after slot 1 is added, so rows come out in ascending slot order.
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
    const std::set<std::uint32_t> modes = mode_slots(reader, folder);
    std::erase_if(slots, [&](std::uint32_t s) { return modes.contains(s); });

    std::vector<SaveView> rows;
    for (std::uint32_t slot : slots) {
        const fs::path file = slot_path(folder, slot);
        auto bytes = read_regular(reader, file);
        if (!bytes) continue;
        auto save = nds::save::read(nds::ByteView(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        // Both a failed parse and an empty result leave no row for that slot.
        if (!save || !*save) continue;
        rows.push_back(row(slot, **save, modified_seconds(file)));
    }

    const Wanted w = wanted_slot(reader, folder);
    if (w.newest) {
        mark_newest(rows);
        return rows;
    }
    for (SaveView& r : rows)
        if (r.slot == w.slot) {
            r.current = true;
            return rows;
        }
    // A slot the game would load but the list cannot show: fall back to the newest.
    if (regular_file(slot_path(folder, w.slot)) || modes.contains(w.slot)) mark_newest(rows);
    // When the wanted slot has no file and games.ini does not claim it, no row is marked current.
    return rows;
}

std::expected<void, std::string> set_current(const files::Reader& reader, const fs::path& folder, std::uint32_t slot) {
    // Slot 0 is refused before anything is read.
    if (slot == 0) return std::unexpected(text::cat("There is no save slot ", slot, "."));
    // Checked against the same listing the user sees, so a slot claimed by games.ini, or one whose
    // file does not parse, cannot be chosen.
    const std::vector<SaveView> rows = list(reader, folder);
    if (std::none_of(rows.begin(), rows.end(), [&](const SaveView& r) { return r.slot == slot; }))
        return std::unexpected(text::cat("Slot ", slot, " holds no save."));

    // Through a temporary name of its own, flushed before and after the rename: after
    // a crash the game finds the old choice or the new one.
    auto written = files::write_atomic(folder / "slot.txt", text::cat(slot, '\n'), 0644);
    if (!written) return std::unexpected(text::cat("Could not choose the save: ", written.error()));
    return {};
}

// Codes with no case here, such as 6, give none.
std::optional<char> language_letter(std::uint8_t language) {
    switch (language) {
        case 1: return 'J';
        case 2: return 'O';
        case 3: return 'F';
        case 4: return 'I';
        case 5: return 'D';
        case 7: return 'S';
        case 8: return 'K';
        default: return std::nullopt;
    }
}

// Returns a shared, immutable list; a null result, from an image that does not open or has no
// names, is not cached, so a later call tries again.
Places place_names(const files::Reader& reader, const fs::path& image) {
    PlaceCache& cache = places();
    const std::string key = cache_key(image);
    {
        std::lock_guard lock(cache.mu);
        // A cache hit hands back the shared pointer without copying the names.
        if (auto it = cache.lists.find(key); it != cache.lists.end()) return it->second;
    }
    // Read without the lock: another caller may read the same image meanwhile,
    // and the later insertion wins with equal content.
    auto rom = nds::Rom::open(reader, image);
    if (!rom) return nullptr;
    auto names = nds::place::place_names(*rom);
    if (!names) return nullptr;
    Places list = std::make_shared<const std::vector<std::string>>(std::move(*names));
    std::lock_guard lock(cache.mu);
    cache.lists[key] = list;
    return list;
}

}  // namespace orvex::saves
