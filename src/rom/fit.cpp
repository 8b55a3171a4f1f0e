#include "rom/fit.hpp"

#include <algorithm>
#include <mutex>

#include "core/app.hpp"
#include "core/layout.hpp"
#include "core/profile.hpp"
#include "core/settings.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/text.hpp"
#include "rom/rom.hpp"

namespace orvex::rom {

namespace fs = std::filesystem;

std::optional<Fit> fit_in(const files::Reader& reader, const std::vector<core::RomEntry>& list, std::string_view game,
                          std::string_view language, bool strict) {
    if (auto code = code_for(game, language); code && with_code(reader, list, *code)) return std::nullopt;

    std::vector<std::string> codes;
    for (const core::RomEntry* e : playable(reader, list)) codes.push_back(e->code);
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());

    const std::string_view prefix = game == "white" ? "IRA" : "IRB";
    std::vector<std::string> own;
    for (const auto& c : codes)
        if (c.starts_with(prefix)) own.push_back(c);

    std::string chosen;
    if (own.size() == 1)
        chosen = own.front();
    else if (own.empty() && !strict && codes.size() == 1)
        chosen = codes.front();
    else
        return std::nullopt;

    std::string lang;
    switch (chosen[3]) {
        case 'D': lang = "de"; break;
        case 'F': lang = "fr"; break;
        case 'I': lang = "it"; break;
        case 'O': lang = "en"; break;
        case 'S': lang = "es"; break;
        default: return std::nullopt;  // playable codes are supported, so never here
    }
    return Fit{chosen[2] == 'A' ? "white" : "black", lang};
}

namespace {

// A rewrite reads config.txt, changes one line and writes it back: two at once would lose one change.
std::mutex g_config_mu;

// Length of one valid UTF-8 sequence at s[i] and its code point, or 0 when invalid.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n = 0;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c < 0xE0) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c < 0xF0) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c < 0xF5) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

// After any leading Unicode white space the line begins with "rom=" (lower case).
bool is_rom_line(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size()) {
        char32_t cp = 0;
        const std::size_t n = decode_one(line, i, cp);
        if (n == 0 || !text::is_white_space(cp)) break;
        i += n;
    }
    return line.substr(i).starts_with("rom=");
}

}  // namespace

// The file is handled as bytes, so a config.txt that is not valid UTF-8 keeps the
// game program's lines exactly as they were.
std::expected<void, std::string> remember(const files::Reader& reader, const fs::path& home,
                                          const std::optional<fs::path>& image) {
    // A path with a line break cannot be one line of the file: the game gets no
    // "rom=" line then, rather than a stale one naming another image.
    std::optional<fs::path> given = image;
    if (given && given->native().find_first_of("\r\n") != std::string::npos) given.reset();
    std::string rom_line;
    if (given) rom_line = "rom=" + path_text(*given) + "\n";

    std::lock_guard lock(g_config_mu);
    const fs::path file = home / "config.txt";
    std::string old;
    std::error_code ec;
    if (fs::exists(file, ec)) {
        // A pipe or a device would block the read for ever, with the settings lock held.
        if (!fs::is_regular_file(file, ec) && !fs::is_directory(file, ec))
            return std::unexpected(std::string("config.txt is not a regular file"));
        ORVEX_TRY(r, reader.read(file));
        old = std::move(*r);
    } else if (ec) {
        return std::unexpected(files::os_error(ec));
    }

    std::string out;
    out.reserve(old.size() + rom_line.size() + CONFIG_HEADER.size() + 1);
    bool kept = false;
    std::string_view rest = old;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (nl == std::string_view::npos) {
            rest = {};
        } else {
            rest.remove_prefix(nl + 1);
            if (line.ends_with('\r')) line.remove_suffix(1);
        }
        if (is_rom_line(line)) continue;
        out += line;
        out += '\n';
        kept = true;
    }
    if (given) {
        if (!kept) {
            out += CONFIG_HEADER;
            out += '\n';
        }
        out += rom_line;
    }
    if (out == old) return {};
    // What a killed write left: the older fixed temporary name, or one of its own.
    (void)files::remove_unheld(home / "config.tmp");
    files::clear_leftovers(home);
    // The game's own folder may not be there yet; the launcher makes it for the game.
    ORVEX_CHECK(files::create_dirs(home));
    return files::write_atomic(file, out, 0644);
}

void fit_profile(core::App& app, std::string_view name) {
    // get, not a bare read: a hand-deleted Black or White is made again and fitted.
    auto p = core::profile::get(app.services.files, app.layout, name);
    if (!p) return;
    if (app.is_running(name)) return;
    const core::Settings s = app.settings();
    const bool strict = name == "Black" || name == "White";
    auto fit = rom::fit_in(app.services.files, s.roms, p->game, p->language, strict);
    if (!fit) return;
    // A strict fit keeps Black and White on their own edition, so the setters accept it.
    (void)core::profile::set_game(app.services.files, app.layout, name, fit->game);
    (void)core::profile::set_language(app.services.files, app.layout, name, fit->language);
}

std::vector<fs::path> roms_of(core::App& app, std::string_view game, std::optional<char> letter) {
    const std::string_view prefix = game == "white" ? "IRA" : "IRB";
    const core::Settings s = app.settings();
    std::vector<const core::RomEntry*> kept;
    for (const auto& e : s.roms) {
        std::error_code ec;
        if (e.code.starts_with(prefix) && fs::is_regular_file(e.path, ec)) kept.push_back(&e);
    }
    if (letter) {
        const auto has = [&](const core::RomEntry* e) { return (e->code.size() >= 4 ? e->code[3] : ' ') == *letter; };
        std::stable_partition(kept.begin(), kept.end(), has);
    }
    std::vector<fs::path> out;
    out.reserve(kept.size());
    for (const auto* e : kept) out.push_back(e->path);
    return out;
}

std::expected<void, std::string> save_roms(core::App& app, const core::Settings& settings) {
    if (auto r = settings.save(app.services.files, app.layout.settings_file()); !r)
        return std::unexpected("Could not save the settings: " + r.error());
    const auto home = core::game_home();
    if (!home) return {};
    std::optional<fs::path> image;
    if (const core::RomEntry* e = rom::for_game(app.services.files, settings.roms)) image = e->path;
    if (auto r = rom::remember(app.services.files, *home, image); !r)
        return std::unexpected("Could not give the ROM to the game: " + r.error());
    return {};
}

}  // namespace orvex::rom
