#include "datamove/datamove.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app.hpp"
#include "core/profile.hpp"
#include "orvex/cat.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/json.hpp"
#include "orvex/text.hpp"

namespace orvex::datamove {

namespace {

std::string show(const fs::path& p) { return text::utf8_lossy(p.native()); }

using core::layout::key;
using core::layout::parts;
using core::layout::same_key;
using core::layout::starts_with;

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// The partial marker as the move writes it: a regular file, not a link to one.
bool has_partial(const fs::path& staging) {
    struct stat st {};
    return ::lstat((staging / PARTIAL).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// ---- the moves under way ----

std::string target_text(std::string_view to) {
    return text::cat("Another move is using ", to, ". Wait until it ends.");
}

// A profile whose data is being moved; a game being started by play (several
// starts of one profile may overlap); a folder a move copies into.
constexpr claims::Kind MOVING{"data-move", moving_text};
constexpr claims::Kind STARTING{"game-start", core::running_text, true};
constexpr claims::Kind TARGET{"data-move-target", target_text};

// One text per key: equal for keys that same_key finds equal.
std::string key_name(const fs::path& k) {
    std::string out;
    for (const fs::path& c : parts(k)) {
        out += c.native();
        out += '\0';
    }
    return out;
}

// ---- the staged copy ----

std::string io_text(const std::error_code& ec) { return files::os_error(ec); }

struct Listed {
    std::string name;  // as text, for sorting and messages
    std::string raw;   // the name's own bytes: names that differ only in bytes that are not UTF-8 share a text
    fs::path path;
    struct stat st {};
};

std::expected<std::vector<Listed>, std::string> listing(const fs::path& dir, const fs::path& staging) {
    std::vector<Listed> out;
    const bool top_of_staging = files::same_path(dir, staging);
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return std::unexpected(io_text(ec));
    for (; it != end; it.increment(ec)) {
        if (ec) return std::unexpected(io_text(ec));
        Listed e;
        e.path = it->path();
        e.raw = e.path.filename().native();
        e.name = text::utf8_lossy(e.raw);
        if (top_of_staging && e.path.filename() == PARTIAL) continue;
        if (::lstat(e.path.c_str(), &e.st) != 0) return std::unexpected(files::os_error(errno));
        out.push_back(std::move(e));
    }
    if (ec) return std::unexpected(io_text(ec));
    std::sort(out.begin(), out.end(),
              [](const Listed& a, const Listed& b) { return std::tie(a.name, a.raw) < std::tie(b.name, b.raw); });
    return out;
}

// Fills `block` until it is full or the file ends; the count read, or the errno.
std::expected<std::size_t, int> fill(int fd, std::uint8_t* block, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, block + got, size - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

constexpr std::size_t BLOCK = 65536;

std::expected<bool, std::string> same_contents(const files::Reader& reader, const fs::path& a, const fs::path& b) {
    // The move never follows links, and a pipe in the old tree must not stall the comparison.
    ORVEX_TRY(fa, reader.open(a, files::Links::refuse));
    ORVEX_TRY(fb, reader.open(b, files::Links::refuse));
    std::vector<std::uint8_t> ba(BLOCK), bb(BLOCK);
    for (;;) {
        auto na = fill(fa->fd(), ba.data(), BLOCK);
        if (!na) return std::unexpected(files::os_error(na.error()));
        auto nb = fill(fb->fd(), bb.data(), BLOCK);
        if (!nb) return std::unexpected(files::os_error(nb.error()));
        if (*na != *nb || std::memcmp(ba.data(), bb.data(), *na) != 0) return false;
        if (*na == 0) return true;
    }
}

// Makes what was written below `folder` durable: the file system's pending writes
// (syncfs), or with `entries_only` just the folder's own entries (fsync), which is
// what a rename inside it needs.
std::expected<void, std::string> flush(const fs::path& folder, bool entries_only, const Probes& probes) {
    files::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(files::os_error(errno));
    if ((entries_only ? ::fsync(fd.get()) : ::syncfs(fd.get())) != 0) return std::unexpected(files::os_error(errno));
    if (probes.flushed)
        if (const int err = probes.flushed(folder); err != 0) return std::unexpected(files::os_error(err));
    return {};
}

fs::path parent_of(const fs::path& p) {
    std::vector<fs::path> comps = parts(p);
    fs::path parent;
    for (std::size_t i = 0; i + 1 < comps.size(); ++i) parent /= comps[i];
    return parent.empty() ? fs::path("/") : parent;
}

// Removes a left-over staging folder with its partial marker last: a clearing cut
// short leaves a folder that still says it may be thrown away.
std::expected<void, std::string> clear_staging(const fs::path& staging, const Probes& probes) {
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(staging, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (it->path().filename() != PARTIAL) entries.push_back(it->path());
    if (ec) return std::unexpected(io_text(ec));
    for (const fs::path& e : entries) {
        if (probes.clearing) probes.clearing(e);
        ORVEX_CHECK(files::remove_tree(e));
    }
    if (probes.clearing) probes.clearing(staging / PARTIAL);
    fs::remove(staging / PARTIAL, ec);
    if (!ec) fs::remove(staging, ec);
    if (ec) return std::unexpected(io_text(ec));
    return {};
}

std::expected<std::string, std::string> move_with(std::string_view name, const fs::path& source, const fs::path& target,
                                                  const std::string& to_text, bool shared, const files::Reader& reader,
                                                  const core::layout::Layout& l, const Probes& probes) {
    const fs::path staging = staging_path(target);
    struct stat st {};
    if (::lstat(staging.c_str(), &st) == 0) {
        // Only a folder the move itself left (it holds the partial marker) is the
        // move's to clear; anything else there, a link included, is the user's.
        if (!S_ISDIR(st.st_mode) || !has_partial(staging))
            return std::unexpected(text::cat(show(staging), " exists. Remove it first."));
        if (auto cleared = clear_staging(staging, probes); !cleared)
            return std::unexpected(text::cat("Could not clear ", show(staging), ": ", cleared.error()));
    }

    auto staged = [&]() -> std::expected<void, std::string> {
        std::error_code e;
        fs::create_directories(staging, e);
        if (e) return std::unexpected(io_text(e));
        {
            int fd = ::open((staging / PARTIAL).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0) return std::unexpected(files::os_error(errno));
            ::close(fd);
        }
        ORVEX_CHECK(copy_tree(reader, source, staging, probes));
        if (probes.after_copy) probes.after_copy(staging);
        if (auto r = verify(reader, source, staging, staging); !r)
            return std::unexpected(text::cat("the copy did not match (", r.error(), ")"));
        // The copy is on disk before the setting points at it and the source goes.
        ORVEX_CHECK(flush(staging, false, probes));
        fs::remove(staging / PARTIAL, e);
        if (e) return std::unexpected(io_text(e));
        if (is_dir(target)) {
            // Empty by the checks before; a plain remove never takes anything else with it.
            fs::remove(target, e);
            if (e) return std::unexpected(io_text(e));
        }
        fs::rename(staging, target, e);
        if (e) return std::unexpected(io_text(e));
        if (auto r = flush(parent_of(target), true, probes); !r) {
            (void)files::remove_tree(target);
            return r;
        }
        return {};
    };
    if (auto r = staged(); !r) {
        (void)files::remove_tree(staging);
        return std::unexpected(text::cat("Could not copy the game data: ", r.error(), ". The old data is untouched."));
    }

    if (probes.before_save) probes.before_save(target);
    if (auto saved = core::profile::set_data_root(reader, l, name, to_text); !saved) {
        (void)files::remove_tree(target);
        return std::unexpected(text::cat("Could not save the setting: ", saved.error(), " The old data is untouched."));
    }
    if (shared)
        return text::cat("The data is now at ", to_text, ". The old copy at ", show(source),
                         " stays: other profiles use it.");
    if (!files::remove_tree(source))
        return text::cat("The data is now at ", to_text, ". The old copy at ", show(source), " could not be deleted.");
    return text::cat("The data is now at ", to_text, ".");
}

// A data folder that is the launcher's data root or the home folder, or holds
// either, is refused: the move would take the settings, every profile and version
// (or all of the user's files) along and delete them afterwards.
std::expected<void, std::string> refuse_whole(const fs::path& source, const fs::path& source_key,
                                              const core::layout::Layout& l, const fs::path& home) {
    std::vector<fs::path> roots = {l.root, home};
    for (const fs::path& root : roots)
        if (starts_with(key(root), source_key))
            return std::unexpected(text::cat(show(source), " holds the launcher's own data. It cannot be moved."));
    if (const char* user_home = ::getenv("HOME"); user_home && *user_home && fs::path(user_home).is_absolute())
        if (starts_with(key(user_home), source_key))
            return std::unexpected(text::cat(show(source), " is or holds the home folder. It cannot be moved."));
    // Below the data root only the game's own data folders ("extract", "extract-" and
    // a game code) may move: anything else there is the launcher's (a profile's
    // folder, the versions), which the move would carry off and delete.
    const std::vector<fs::path> root_parts = parts(key(l.root)), source_parts = parts(source_key);
    if (source_parts.size() > root_parts.size() &&
        std::equal(root_parts.begin(), root_parts.end(), source_parts.begin())) {
        const std::string first = source_parts[root_parts.size()].native();
        if (first != "extract" && !first.starts_with("extract-"))
            return std::unexpected(text::cat(show(source), " is part of the launcher's own data. It cannot be moved."));
    }
    return {};
}

// ---- the move's intent ----

// Where the data goes and from where, and the profile's setting before the move.
struct Intent {
    std::string from, to, was;
};

fs::path intent_path(const core::layout::Layout& l, std::string_view name) { return l.profile(name) / INTENT; }

std::expected<void, std::string> record_intent(const fs::path& at, const Intent& intent) {
    nlohmann::ordered_json j;
    j["from"] = intent.from;
    j["to"] = intent.to;
    j["was"] = intent.was;
    return files::write_atomic(at, j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

std::expected<Intent, std::string> read_intent(const files::Reader& reader, const fs::path& at) {
    ORVEX_TRY(bytes, reader.read(at, files::MARKER_LIMIT, files::Links::refuse));
    ORVEX_TRY(doc, json::parse(*bytes));
    Intent intent;
    ORVEX_CHECK(json::read_record(*doc, "data move",
                                  {
                                      {"from", true, false, json::into(intent.from)},
                                      {"to", true, false, json::into(intent.to)},
                                      {"was", true, false, json::into(intent.was)},
                                  }));
    return intent;
}

void drop_intent(const fs::path& at) { ::unlink(at.c_str()); }

// finish_move with the profile's move claim held.
void finish_held(const files::Reader& reader, const core::layout::Layout& l, std::string_view name) {
    // Most profiles have no record: the listing then reads nothing more.
    const fs::path at = intent_path(l, name);
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return;
    // Only a profile the listing could give; get also refuses names that are not one folder.
    auto p = core::profile::get(reader, l, name);
    if (!p) return;
    // The rename went through: the data lies whole at the new folder and the old one is
    // gone. Anything else means it never happened or was undone, and the profile stays.
    if (auto intent = read_intent(reader, at); intent && p->data_root == intent->was && p->data_root != intent->to &&
                                               is_file(fs::path(intent->to) / MARKER) &&
                                               !is_file(fs::path(intent->from) / MARKER)) {
        // Kept when the setting cannot be saved: the next listing tries again.
        if (!core::profile::set_data_root(reader, l, name, intent->to)) return;
    }
    drop_intent(at);
}

}  // namespace

void finish_move(claims::Registry& claims, const files::Reader& reader, const core::layout::Layout& l,
                 std::string_view name) {
    // A move under way holds the profile; its intent is its own.
    if (auto claim = claims.take(MOVING, name, {&STARTING})) finish_held(reader, l, name);
}

std::optional<std::string> config_data_root(std::string_view config_text) {
    std::size_t pos = 0;
    while (pos <= config_text.size()) {
        std::size_t nl = config_text.find('\n', pos);
        std::string_view line =
            config_text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? config_text.size() + 1 : nl + 1;
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        std::string trimmed = text::trim(line);
        constexpr std::string_view prefix = "data_root=";
        if (!trimmed.starts_with(prefix)) continue;
        std::string value = text::trim(std::string_view(trimmed).substr(prefix.size()));
        if (!value.empty()) return value;
    }
    return std::nullopt;
}

fs::path source_for(const files::Reader& reader, const fs::path& home, std::string_view data_root) {
    if (!data_root.empty()) return fs::path(data_root);
    // Only a regular file is read: a pipe there would hold the move (and its claim on
    // the profile) for ever.
    if (!is_file(home / "config.txt")) return home / "extract";
    if (auto config = reader.read(home / "config.txt"); config && text::is_utf8(*config))
        if (auto value = config_data_root(*config)) return fs::path(*value);
    return home / "extract";
}

bool try_rename(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (to.has_parent_path()) {
        fs::create_directories(to.parent_path(), ec);
        if (ec) return false;
    }
    bool removed = false;
    if (is_dir(to)) {
        // Empty by the checks before; a plain remove never takes anything else with it.
        fs::remove(to, ec);
        if (ec) return false;
        removed = true;
    }
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (removed) {
        std::error_code ignored;
        fs::create_directory(to, ignored);
    }
    return false;
}

fs::path staging_path(const fs::path& to) {
    std::vector<fs::path> comps = parts(to);
    if (comps.empty() || comps.back() == ".." || comps.back() == "." || comps.back() == comps.front().root_path() ||
        !comps.back().has_filename())
        return to / ".moving";
    fs::path parent;
    for (std::size_t i = 0; i + 1 < comps.size(); ++i) parent /= comps[i];
    fs::path name = comps.back();
    name += ".moving";
    return parent / name;
}

std::expected<void, std::string> copy_tree(const files::Reader& reader, const fs::path& from, const fs::path& to,
                                           const Probes& probes) {
    // Links and special files are refused: the move never follows a link, and the
    // old tree is deleted afterwards.
    files::TreeCopy how{files::Existing::refuse, files::TreeCopy::Odd::refuse, {}};
    if (probes.copy_fault) how.before_chunk = probes.copy_fault;
    return files::copy_tree(reader, from, to, how);
}

std::expected<void, std::string> verify(const files::Reader& reader, const fs::path& old_dir, const fs::path& new_dir,
                                        const fs::path& staging) {
    ORVEX_TRY(a, listing(old_dir, staging));
    ORVEX_TRY(b, listing(new_dir, staging));
    if (a->size() != b->size()) return std::unexpected(text::cat("different files in ", show(old_dir)));
    for (std::size_t i = 0; i < a->size(); ++i)
        if ((*a)[i].raw != (*b)[i].raw) return std::unexpected(text::cat("different files in ", show(old_dir)));
    for (std::size_t i = 0; i < a->size(); ++i) {
        const Listed& x = (*a)[i];
        const Listed& y = (*b)[i];
        const bool dx = S_ISDIR(x.st.st_mode), dy = S_ISDIR(y.st.st_mode);
        if (dx != dy) return std::unexpected(text::cat(x.name, " differs"));
        if (dx) {
            ORVEX_CHECK(verify(reader, x.path, y.path, staging));
            continue;
        }
        if (x.st.st_size != y.st.st_size) return std::unexpected(text::cat(x.name, " differs"));
        ORVEX_TRY(same, same_contents(reader, x.path, y.path));
        if (!*same) return std::unexpected(text::cat(x.name, " differs"));
    }
    return {};
}

bool moving(const claims::Registry& claims, std::string_view profile) { return claims.held(MOVING, profile); }

std::string moving_text(std::string_view profile) {
    return text::cat("The game data of ", profile, " is being moved. Wait until the move ends.");
}

std::expected<claims::Claim, std::string> hold_for_start(claims::Registry& claims, std::string_view profile) {
    return claims.take(STARTING, profile, {&MOVING});
}

std::expected<std::string, std::string> move_profile_data(claims::Registry& claims, const files::Reader& reader,
                                                          const core::layout::Layout& l, std::string_view name,
                                                          std::string_view to, const std::function<bool()>& running,
                                                          const Probes& probes) {
    ORVEX_TRY(claim, claims.take(MOVING, name, {&STARTING}));
    // Asked only now that the move holds the profile: a game that started before
    // is in the running map, and none can start from here on.
    if (running && running()) return std::unexpected(core::running_text(name));

    auto system = core::layout::Layout::system();
    if (!system) return std::unexpected("Could not find the game's folder.");
    const fs::path home = system->root;

    // A move of this profile that a killed launcher left half done is finished first.
    finish_held(reader, l, name);
    ORVEX_TRY(p, core::profile::get(reader, l, name));

    const std::string to_text = text::trim(to);
    const fs::path target(to_text);
    if (!target.is_absolute()) return std::unexpected("The folder must be a full path.");
    if (is_file(target)) return std::unexpected("That path is a file, not a folder.");

    const fs::path source = source_for(reader, home, p->data_root);
    if (!is_file(source / MARKER)) return std::unexpected("There is no game data to move.");

    const fs::path source_key = key(source);
    const fs::path target_key = key(target);
    if (same_key(source_key, target_key)) return std::string("The data is already there.");
    if (starts_with(target_key, source_key)) return std::unexpected("The new folder is inside the old one.");
    if (starts_with(source_key, target_key)) return std::unexpected("The new folder contains the old one.");
    ORVEX_CHECK(core::layout::outside_own_data(l, to_text));
    if (is_dir(target)) {
        std::error_code ec;
        fs::directory_iterator it(target, ec);
        if (ec || it != fs::directory_iterator()) return std::unexpected("The new folder is not empty.");
    }
    ORVEX_CHECK(refuse_whole(source, source_key, l, home));
    ORVEX_TRY(target_claim, claims.take(TARGET, key_name(target_key), {}, to_text));

    auto all = core::profile::list(reader, l);
    if (!all) return std::unexpected(text::cat("Could not read the profiles: ", all.error()));
    bool shared = false;
    for (const core::Profile& other : *all) {
        if (other.name == name) continue;
        const fs::path other_key = key(source_for(reader, home, other.data_root));
        if (same_key(other_key, source_key)) shared = true;
        // Moving (and then deleting) this folder would take the other's data along.
        else if (starts_with(other_key, source_key))
            return std::unexpected(
                text::cat(show(source), " holds the game data of ", other.name, " too. It cannot be moved."));
    }

    if (!shared) {
        // On disk before the rename: a launcher killed between the rename and the
        // setting leaves what the next listing needs to point the profile at the data.
        const fs::path intent = intent_path(l, name);
        if (auto noted = record_intent(intent, {source.native(), to_text, p->data_root}); !noted)
            return std::unexpected(
                text::cat("Could not save the setting: ", noted.error(), " The old data is untouched."));
        if (probes.before_rename) probes.before_rename(target);
        if (try_rename(source, target)) {
            // The rename is on disk before the setting names the new place.
            auto flushed = flush(parent_of(target), true, probes);
            if (flushed) flushed = flush(parent_of(source), true, probes);
            if (!flushed) {
                std::error_code back;
                fs::rename(target, source, back);
                if (!back) drop_intent(intent);
                return std::unexpected(
                    text::cat("Could not copy the game data: ", flushed.error(), ". The old data is untouched."));
            }
            if (probes.before_save) probes.before_save(target);
            auto saved = core::profile::set_data_root(reader, l, name, to_text);
            if (saved) {
                drop_intent(intent);
                return text::cat("The data is now at ", to_text, ".");
            }
            std::error_code back;
            fs::rename(target, source, back);
            // The intent stays while the data lies only at the new folder.
            if (back)
                return std::unexpected(text::cat("Could not save the setting: ", saved.error(), " The data is now at ",
                                                 to_text, " and could not be put back at ", show(source),
                                                 "; the profile still uses ", show(source), "."));
            drop_intent(intent);
            return std::unexpected(
                text::cat("Could not save the setting: ", saved.error(), " The old data is untouched."));
        }
        drop_intent(intent);
    }
    return move_with(name, source, target, to_text, shared, reader, l, probes);
}

}  // namespace orvex::datamove
