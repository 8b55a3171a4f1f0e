/*
 * Recognises cartridge image files and grades the remembered ones. read checks the header's game
 * code and digests the opened file, padding a short file with 0xFF up to a full dump's size. known
 * matches a record against the table in g_known, which KnownOverride swaps for a test, and status
 * grades a record. with_code, for_game and views choose images and build the page's rows from
 * those grades. files lists a folder's candidates, refresh re-reads a record only when its stamp
 * changed, and move_legacy turns the two old settings keys into list entries.
 */
#include "rom/rom.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/settings.hpp"
#include "nds/rom.hpp"
#include "orvex/digest.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/text.hpp"

namespace orvex::rom {

namespace fs = std::filesystem;

namespace {

// Swapped only by KnownOverride, in a test's set-up, before images are read.
std::span<const Known> g_known = KNOWN;

// Read in pieces small enough to stay in the CPU caches between read() and the
// digest, into a page-aligned buffer: the first call of a process otherwise pays
// for a freshly mapped, misaligned megabyte on every piece.
constexpr std::size_t CHUNK = 128 << 10;
constexpr std::size_t BUFFER_ALIGN = 4096;

// Memory from the aligned operator new[] must go back through the aligned operator delete[] with
// the same alignment, which a default deleter would not do.
struct AlignedFree {
    void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t(BUFFER_ALIGN)); }
};
using Buffer = std::unique_ptr<std::uint8_t[], AlignedFree>;
// The bytes start uninitialised; read digests only what read() filled in or the 0xFF it writes
// itself.
Buffer buffer() { return Buffer(static_cast<std::uint8_t*>(::operator new[](CHUNK, std::align_val_t(BUFFER_ALIGN)))); }

// Reads up to n bytes; 0 at the end of the file, -1 with errno on error.
ssize_t read_some(int fd, std::uint8_t* buf, std::size_t n) {
    // Only a signal interruption is retried; a short count, the end (0) or any other error goes
    // straight back to the caller.
    for (;;) {
        const ssize_t got = ::read(fd, buf, n);
        if (got >= 0 || errno != EINTR) return got;
    }
}

// Exactly n bytes from where the descriptor stands, or the error's text.
std::expected<void, std::string> read_exact(int fd, std::uint8_t* buf, std::size_t n) {
    std::size_t have = 0;
    // Short reads accumulate. Reaching the end of the file before n bytes is an error, so a
    // 10-byte file asked for 16 fails.
    while (have < n) {
        const ssize_t got = read_some(fd, buf + have, n - have);
        if (got < 0) return std::unexpected(files::os_error(errno));
        if (got == 0) return std::unexpected(std::string("unexpected end of file"));
        have += std::size_t(got);
    }
    return {};
}

// Exactly n bytes from the start of the file, or the error's text.
std::expected<void, std::string> read_exact(const files::Reader& reader, const fs::path& p, std::uint8_t* buf,
                                            std::size_t n) {
    ORVEX_TRY(f, reader.open(p));
    return read_exact(f->fd(), buf, n);
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string could_not_read(const fs::path& p, const std::string& why) {
    return "Could not read " + path_text(p) + ": " + why;
}

}  // namespace

std::span<const Known> known_table() { return g_known; }

// Saves the table it replaces and restores it on destruction, so nested overrides unwind in
// reverse order; g_known has no lock.
KnownOverride::KnownOverride(std::span<const Known> table) : previous_(g_known) { g_known = table; }
KnownOverride::~KnownOverride() { g_known = previous_; }

std::string path_text(const fs::path& p) { return text::utf8_lossy(p.native()); }

// "IRBO" and "IRAS" pass; "IRBJ" fails because J is outside DFIOS.
bool supported(std::string_view code) {
    return code.size() == 4 && code.starts_with("IR") && (code[2] == 'A' || code[2] == 'B') &&
           std::string_view("DFIOS").find(code[3]) != std::string_view::npos;
}

namespace {
// E, O and P all give English; J and K have names even though supported rejects them.
std::string_view letter_name(char c) {
    switch (c) {
        case 'D': return "German";
        case 'E': return "English";
        case 'F': return "French";
        case 'I': return "Italian";
        case 'J': return "Japanese";
        case 'K': return "Korean";
        case 'O': return "English";
        case 'P': return "English";
        case 'S': return "Spanish";
        default: return "Unknown";
    }
}
}  // namespace

std::string_view language_name(std::string_view code) {
    return code.size() == 4 ? letter_name(code[3]) : std::string_view("Unknown");
}

// ordered_json keeps insertion order, so the keys come out in the order the header lists; a
// missing game or name is written as null.
nlohmann::ordered_json to_json(const View& v) {
    nlohmann::ordered_json j;
    j["path"] = v.path;
    if (v.game)
        j["game"] = *v.game == Game::white ? "white" : "black";
    else
        j["game"] = nullptr;
    j["language"] = v.language;
    j["status"] = v.status;
    if (v.name)
        j["name"] = *v.name;
    else
        j["name"] = nullptr;
    j["inUse"] = v.in_use;
    return j;
}

nlohmann::ordered_json to_json(const std::vector<View>& views) {
    auto arr = nlohmann::ordered_json::array();
    for (const auto& v : views) arr.push_back(to_json(v));
    return arr;
}

std::string hex(std::span<const std::uint8_t> bytes) { return digest::hex(bytes.data(), bytes.size()); }

namespace {
std::pair<std::uint64_t, std::uint64_t> stamp_of(const struct stat& st) {
    // Times at or before the epoch become 0, and nanoseconds are dropped.
    const std::uint64_t modified = st.st_mtim.tv_sec > 0 ? std::uint64_t(st.st_mtim.tv_sec) : 0;
    return std::pair{std::uint64_t(st.st_size), modified};
}

// Stamping the open descriptor makes the size and time describe the very file being digested, even
// if its path is replaced meanwhile.
std::expected<std::pair<std::uint64_t, std::uint64_t>, std::string> stamp(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(files::os_error(errno));
    return stamp_of(st);
}
}  // namespace

std::expected<std::pair<std::uint64_t, std::uint64_t>, std::string> stamp(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(files::os_error(errno));
    return stamp_of(st);
}

// The SHA-1 of the file's own bytes, and for a file shorter than a complete dump
// also the SHA-1 of the file followed by 0xFF up to FULL_SIZE: dumps are often
// trimmed of their trailing filler, and that recovers the digest of the full dump.
// One pass over the file through one small buffer; the padding is fed from memory.
std::expected<core::RomEntry, std::string> read(const files::Reader& reader, const fs::path& path) {
    if (!is_regular(path)) return std::unexpected(path_text(path) + " is not a file.");

    auto f = reader.open(path);
    if (!f) return std::unexpected(could_not_read(path, f.error()));
    std::array<std::uint8_t, 16> head{};
    if (auto r = read_exact(f->fd(), head.data(), head.size()); !r)
        return std::unexpected(could_not_read(path, r.error()));
    // The code sits in header bytes 12 to 15. Only the first three are checked, so an image of any
    // region reads here, and status later grades an unsupported one.
    if (head[12] != 'I' || head[13] != 'R' || (head[14] != 'A' && head[14] != 'B'))
        return std::unexpected(std::string("That file is not Kelvari Black or White."));
    const std::string code(reinterpret_cast<const char*>(head.data() + 12), 4);

    // The record's size and time come from fstat of the open file, not from the byte count n.
    ORVEX_TRY(st, stamp(f->fd()));

    ::posix_fadvise(f->fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    auto buf = buffer();
    digest::Sha1 sha;
    // The 16 header bytes were already consumed from the descriptor, so they enter the digest
    // first, and the loop continues from byte 16.
    sha.update(head.data(), head.size());
    std::uint64_t n = head.size();
    for (;;) {
        const ssize_t got = read_some(f->fd(), buf.get(), CHUNK);
        if (got < 0) return std::unexpected(could_not_read(path, files::os_error(errno)));
        if (got == 0) break;
        sha.update(buf.get(), std::size_t(got));
        n += std::uint64_t(got);
    }

    std::string sha1;
    // A 200 MiB file is followed by 56 MiB of 0xFF, fed as 448 pieces of 128 KiB from the refilled
    // buffer; a file of FULL_SIZE or more keeps only its own digest.
    if (n < FULL_SIZE) {
        // peek() leaves the stream open, so the padding continues the same state.
        const std::string plain = digest::hex(sha.peek());
        std::fill_n(buf.get(), CHUNK, std::uint8_t(0xFF));
        for (std::uint64_t left = FULL_SIZE - n; left > 0;) {
            const std::size_t k = std::size_t(std::min<std::uint64_t>(left, CHUNK));
            sha.update(buf.get(), k);
            left -= k;
        }
        const std::string padded = digest::hex(sha.finish());
        const auto table = known_table();
        const bool is_known = std::any_of(table.begin(), table.end(), [&](const Known& k) { return k.sha1 == padded; });
        // The padded digest is kept only when some known row has it, whatever that row's code;
        // otherwise the record holds the file's own digest.
        sha1 = is_known ? padded : plain;
    } else {
        sha1 = digest::hex(sha.finish());
    }

    // The code keeps NUL and other bytes; only invalid UTF-8 becomes U+FFFD.
    return core::RomEntry{path, st->first, st->second, std::move(sha1), text::utf8_lossy(code)};
}

const Known* known(const core::RomEntry& e) {
    // The digest and the code must both match one row; wrong lengths are turned away before the
    // search.
    if (e.code.size() != 4 || e.sha1.size() != 40) return nullptr;
    for (const Known& k : known_table())
        if (k.sha1 == e.sha1 && k.code == e.code) return &k;
    return nullptr;
}

// The grades are tried in order. A known dump whose file exists is verified without being read,
// and only supported unknown files have their header read.
std::string status(const files::Reader& reader, const core::RomEntry& e) {
    if (!is_regular(e.path)) return "missing";
    if (known(e)) return "verified";
    if (!supported(e.code)) return "unsupported";
    std::array<std::uint8_t, 0x160> h{};
    if (!read_exact(reader, e.path, h.data(), h.size())) return "damaged";
    const std::uint16_t stored = std::uint16_t(h[0x15E] | (h[0x15F] << 8));
    // The little-endian value at 0x15E must equal the CRC-16/MODBUS of the 0x15E bytes before it;
    // a file too short for the header has already been graded damaged above.
    if (nds::crc16_modbus(nds::ByteView(h.data(), 0x15E)) != stored) return "damaged";
    const unsigned capacity = h[0x14];
    // The file must hold at least 131072 << capacity bytes: capacity 11 asks for 268,435,456,
    // which is FULL_SIZE. Values of 14 and up skip the check, and a size that cannot be read
    // counts as 0, so the file is graded damaged.
    if (capacity < 14) {
        std::error_code ec;
        const auto size = fs::file_size(e.path, ec);
        const std::uint64_t s = ec ? 0 : std::uint64_t(size);
        if (s < (std::uint64_t(131072) << capacity)) return "damaged";
    }
    return "modified";
}

// The pointers point into `list` and stay valid only while it is not resized or destroyed.
std::vector<const core::RomEntry*> playable(const files::Reader& reader, const std::vector<core::RomEntry>& list) {
    std::vector<const core::RomEntry*> out;
    for (const auto& e : list) {
        if (!supported(e.code)) continue;
        const auto s = status(reader, e);
        if (s == "verified" || s == "modified") out.push_back(&e);
    }
    return out;
}

std::optional<std::string> code_for(std::string_view game, std::string_view language) {
    // Any game but "white" means Black, and an empty language means English: ("white","fr") gives
    // "IRAF", ("black","") gives "IRBO", and "ja" gives none.
    const char edition = game == "white" ? 'A' : 'B';
    char letter = 0;
    if (language.empty() || language == "en")
        letter = 'O';
    else if (language == "fr")
        letter = 'F';
    else if (language == "de")
        letter = 'D';
    else if (language == "it")
        letter = 'I';
    else if (language == "es")
        letter = 'S';
    else
        return std::nullopt;
    return std::string("IR") + edition + letter;
}

const core::RomEntry* with_code(const files::Reader& reader, const std::vector<core::RomEntry>& list,
                                std::string_view code) {
    // The first pass prefers a known dump whose file exists and reads no header. Only if none is
    // found does the second pass grade the entries of the code and take the first verified or
    // modified one, in list order.
    for (const auto& e : list)
        if (e.code == code && known(e) && is_regular(e.path)) return &e;
    for (const auto& e : list) {
        if (e.code != code) continue;
        const auto s = status(reader, e);
        if (s == "verified" || s == "modified") return &e;
    }
    return nullptr;
}

const core::RomEntry* for_game(const files::Reader& reader, const std::vector<core::RomEntry>& list) {
    return with_code(reader, list, "IRBO");
}

std::string describe(std::string_view code) {
    if (code.size() != 4) return std::string(code);
    // A third letter of A means White and anything else means Black: "IRAF" gives "White, French".
    return std::string(code[2] == 'A' ? "White" : "Black") + ", " + std::string(letter_name(code[3]));
}

std::vector<View> views(const files::Reader& reader, const std::vector<core::RomEntry>& list) {
    const core::RomEntry* in_use = for_game(reader, list);
    std::vector<View> out;
    out.reserve(list.size());
    for (const auto& e : list) {
        View v;
        v.path = path_text(e.path);
        if (e.code.size() == 4 && e.code.starts_with("IRB"))
            v.game = Game::black;
        else if (e.code.size() == 4 && e.code.starts_with("IRA"))
            v.game = Game::white;
        v.language = std::string(language_name(e.code));
        v.status = status(reader, e);
        if (const Known* k = known(e)) v.name = std::string(k->title);
        // in_use is chosen once for the whole list; a row is in use when its path names the same
        // file according to files::same_path.
        v.in_use = in_use && files::same_path(in_use->path, e.path);
        out.push_back(std::move(v));
    }
    return out;
}

std::vector<fs::path> files(std::string_view path) {
    const fs::path p{std::string(path)};
    std::error_code ec;
    // A path that is not a folder, even a missing one, comes back unchecked as the only element. A
    // folder that cannot be opened gives none, and an error part-way through keeps what was
    // gathered.
    if (!fs::is_directory(p, ec)) return {p};
    std::vector<fs::path> out;
    fs::directory_iterator it(p, ec);
    if (ec) return {};
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& entry = it->path();
        const std::string name = entry.filename().native();
        const auto dot = name.rfind('.');
        // A name with no dot, or with only a leading one such as ".nds", is skipped; "a.NDS" is
        // kept and "a.nds.bak" is not.
        if (dot == std::string::npos || dot == 0) continue;
        if (!text::iequals_ascii(std::string_view(name).substr(dot + 1), "nds")) continue;
        if (!is_regular(entry)) continue;
        out.push_back(entry);
    }
    // Path order: component by component, bytes within a component.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.compare(b) < 0; });
    return out;
}

std::optional<core::RomEntry> refresh(const files::Reader& reader, const core::RomEntry& e) {
    auto st = stamp(e.path);
    if (!st) return std::nullopt;
    // An unchanged size and whole-second time return the record without reading the file. A change
    // re-reads it, which can change the code and the digest too.
    if (st->first == e.size && st->second == e.modified) return e;
    auto fresh = read(reader, e.path);
    if (!fresh) return std::nullopt;
    return std::move(*fresh);
}

bool move_legacy(const files::Reader& reader, core::Settings& settings) {
    // Both keys are cleared up front, so a named file that no longer reads is dropped, and the
    // result is still true, which tells the caller to save.
    auto black = std::exchange(settings.rom_black, std::nullopt);
    auto white = std::exchange(settings.rom_white, std::nullopt);
    if (!black && !white) return false;
    for (const auto& legacy : {black, white}) {
        if (!legacy) continue;
        if (auto e = read(reader, *legacy)) settings.roms.push_back(std::move(*e));
    }
    return true;
}

}  // namespace orvex::rom
