/*
 * Maintains the ROM list stored in the settings, covering listing, adding, relocating and removing
 * entries, and answers each command with the list's JSON rows. Slow work such as reading and
 * digesting files runs on a copy of the list taken before the settings lock. The list itself is
 * changed only inside app.with_settings, where the change is saved through save_roms before the
 * rows are built. library_with writes back its refreshed copy only when the locked list still
 * equals the copy it started from.
 */
#include "rom/commands.hpp"

#include <algorithm>
#include <filesystem>

#include "core/app.hpp"
#include "core/settings.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/text.hpp"
#include "rom/art.hpp"
#include "rom/fit.hpp"
#include "rom/rom.hpp"

namespace orvex::rom {

namespace fs = std::filesystem;
using core::commands::Json;
using core::commands::Result;

namespace {

// Any filesystem error counts as "not a regular file", so a missing or unreadable path is treated
// like a moved dump.
bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The last named component ("b" for "/a/b/"), or the empty text when there is none.
std::string label_of(const fs::path& p) {
    std::string last;
    for (const auto& part : p) {
        const std::string& s = part.native();
        // Empty parts from a trailing separator, "." and the root are skipped, so "/a/b/" ends on
        // "b" and "/" leaves nothing.
        if (s.empty() || s == "." || part == p.root_directory()) continue;
        last = s;
    }
    // A path ending in ".." gets no label. Other names are converted lossily, so bytes that are
    // not UTF-8 still give a label that can be shown.
    if (last == "..") return {};
    return text::utf8_lossy(last);
}

std::string not_utf8(const std::string& label) { return label + ": the path is not valid UTF-8"; }

// Saves the changed list and answers its rows; runs with the settings lock held.
Result save_and_view(core::App& app, const core::Settings& s) {
    ORVEX_CHECK(save_roms(app, s));
    return to_json(views(app.services.files, s.roms));
}

}  // namespace

// "rom_library"
Result cmd::library(core::App& app) { return library_with(app, {}); }

// The steps run in a fixed order: the slow refresh on the copy, then before_lock, then the locked
// compare-and-save.
Result library_with(core::App& app, const std::function<void()>& before_lock) {
    const std::vector<core::RomEntry> snapshot = app.settings().roms;
    // Re-read outside the lock: a changed file is digested again, which takes a while.
    std::vector<core::RomEntry> fresh;
    fresh.reserve(snapshot.size());
    // An entry that refresh cannot give keeps its old record, so this step never drops an entry.
    for (const auto& e : snapshot) fresh.push_back(refresh(app.services.files, e).value_or(e));

    if (before_lock) before_lock();

    return app.with_settings([&](core::Settings& s) -> Result {
        // Only when nobody changed the list meanwhile, so a refresh never undoes an edit.
        if (fresh != snapshot && s.roms == snapshot) {
            s.roms = std::move(fresh);
            ORVEX_CHECK(save_roms(app, s));
        }
        return to_json(views(app.services.files, s.roms));
    });
}

Result cmd::add_roms(core::App& app, const std::vector<fs::path>& paths) {
    const std::vector<core::RomEntry> snapshot = app.settings().roms;
    std::vector<core::RomEntry> added;
    std::vector<std::string> refused;

    // Checks both the snapshot and the entries already accepted in this call, so a file typed
    // twice is added only once.
    const auto listed = [&](auto&& pred) {
        return std::any_of(snapshot.begin(), snapshot.end(), pred) || std::any_of(added.begin(), added.end(), pred);
    };

    for (const auto& typed : paths) {
        for (const fs::path& file : files(text::trim(typed.native()))) {
            const std::string label = label_of(file);
            // A path that is already listed is skipped quietly, with no refusal message.
            if (listed([&](const core::RomEntry& e) { return files::same_path(e.path, file); })) continue;
            // settings.json holds paths as UTF-8 text; such a file could never be saved.
            if (!text::is_utf8(file.native())) {
                refused.push_back(not_utf8(label));
                continue;
            }
            auto entry = read(app.services.files, file);
            if (!entry) {
                refused.push_back(label + ": " + entry.error());
                continue;
            }
            // A matching digest counts as a duplicate only while the listed copy is still a
            // regular file. Otherwise the new file is accepted and replaces that stale record
            // below.
            if (listed([&](const core::RomEntry& e) { return e.sha1 == entry->sha1 && is_regular(e.path); })) {
                refused.push_back(label + ": the same dump is already in the list");
                continue;
            }
            added.push_back(std::move(*entry));
        }
    }

    // The checks above used the snapshot rather than the locked list. Here each accepted entry
    // overwrites the first record with the same digest whose file is gone, or is appended when
    // there is none.
    return app.with_settings([&](core::Settings& s) -> Result {
        for (auto& e : added) {
            // A dump whose earlier copy was moved or deleted takes that record's place.
            auto old = std::find_if(s.roms.begin(), s.roms.end(),
                                    [&](const core::RomEntry& o) { return o.sha1 == e.sha1 && !is_regular(o.path); });
            if (old != s.roms.end())
                *old = e;
            else
                s.roms.push_back(e);
        }
        ORVEX_CHECK(save_roms(app, s));
        Json j;
        j["library"] = to_json(views(app.services.files, s.roms));
        // This count includes entries that replaced a stale record as well as those appended.
        j["added"] = std::uint32_t(added.size());
        j["refused"] = refused;
        return j;
    });
}

// The new file is read before the lock. It replaces the record listed under path, or is appended
// when none matches, and no duplicate-digest check is made.
Result cmd::locate_rom(core::App& app, const fs::path& path, const fs::path& to) {
    const fs::path file{text::trim(to.native())};
    if (!text::is_utf8(file.native())) return std::unexpected(not_utf8(label_of(file)));
    ORVEX_TRY(entry, read(app.services.files, file));

    return app.with_settings([&](core::Settings& s) -> Result {
        const fs::path& target = path;
        auto it = std::find_if(s.roms.begin(), s.roms.end(),
                               [&](const core::RomEntry& e) { return files::same_path(e.path, target); });
        if (it != s.roms.end())
            *it = std::move(*entry);
        else
            s.roms.push_back(std::move(*entry));
        return save_and_view(app, s);
    });
}

// Every record matching the path is removed. Finding none is not an error, and the list is saved
// and shown either way.
Result cmd::remove_rom(core::App& app, const fs::path& path) {
    return app.with_settings([&](core::Settings& s) -> Result {
        std::erase_if(s.roms, [&](const core::RomEntry& e) { return files::same_path(e.path, path); });
        return save_and_view(app, s);
    });
}

}  // namespace orvex::rom
