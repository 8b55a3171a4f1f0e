#include "core/profile.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <tuple>

#include "damaged.hpp"
#include "orvex/cat.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/json.hpp"
#include "orvex/text.hpp"

namespace orvex::core {

namespace fs = std::filesystem;

nlohmann::ordered_json to_json(const Profile& p) {
    nlohmann::ordered_json j;
    j["name"] = p.name;
    j["version"] = p.version;
    j["dataRoot"] = p.data_root;
    j["language"] = p.language;
    j["game"] = p.game;
    return j;
}

}  // namespace orvex::core

namespace orvex::core::profile {

namespace {

constexpr std::size_t MAX_NAME = 40;

std::unexpected<std::string> io_error(const std::error_code& ec) { return std::unexpected(files::os_error(ec)); }

bool exists_following(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// Any entry at all, a dangling link included.
bool has_entry(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 || errno != ENOENT;
}

// A folder, or a link to one: a profile kept on another disk is reached through a
// link the user made, and is then a profile like any other.
bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

std::expected<void, std::string> make_dirs(const fs::path& p) {
    std::error_code ec;
    fs::create_directories(p, ec);
    if (ec) return io_error(ec);
    return {};
}

// "black" is how older launchers stored the Black edition.
std::string_view effective_game(std::string_view g) { return g == "black" ? std::string_view{} : g; }

bool reserved_stem(std::string_view name) {
    std::string stem(name.substr(0, name.find('.')));
    for (auto& c : stem)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

std::expected<void, std::string> make_folder(const fs::path& folder) {
    // The system's text alone ("File exists") would not say which folder it means.
    // One level only: a profile deleted or renamed meanwhile does not come back.
    if (auto made = files::create_dir(folder); !made)
        return std::unexpected(
            text::cat("The folder ", text::utf8_lossy(folder.native()), " cannot be made: ", made.error()));
    return {};
}

std::vector<std::string> list_names(const layout::Layout& l) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(l.root / "profiles", ec);
    if (ec) return names;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code tec;
        auto st = it->status(tec);
        if (tec || !fs::is_directory(st)) continue;
        // A profile name never starts with a dot: such a folder is a copy being made
        // or one a crash left.
        if (it->path().filename().native().starts_with('.')) continue;
        names.push_back(text::utf8_lossy(it->path().filename().native()));
    }
    return names;
}

std::expected<std::vector<Profile>, std::string> list(const files::Reader& reader, const layout::Layout& l) {
    ORVEX_CHECK(ensure_default(reader, l.root));
    auto names = list_names(l);
    using Key = std::tuple<bool, bool, std::string>;
    std::vector<std::pair<Key, std::string>> keyed;
    keyed.reserve(names.size());
    for (auto& n : names) keyed.push_back({Key{n != "Black", n != "White", text::to_lower(n)}, std::move(n)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Profile> out;
    out.reserve(keyed.size());
    for (auto& [key, name] : keyed) {
        ProfileFile f = read_file(reader, l.profile(name));
        out.push_back(Profile{std::move(name), std::move(f.version), std::move(f.data_root), std::move(f.language),
                              std::move(f.game)});
    }
    return out;
}

void clear_leftovers(const layout::Layout& l) {
    files::clear_leftovers(l.root / "profiles");
    for (const auto& name : list_names(l)) files::clear_leftovers(l.profile(name));
}

std::expected<Profile, std::string> get(const files::Reader& reader, const layout::Layout& l, std::string_view name) {
    ORVEX_CHECK(ensure_default(reader, l.root));
    // The one folder the listing would find under this name, read without reading the
    // others: overview looks up every profile in turn, and that stays linear.
    const bool listable =
        !name.empty() && !name.starts_with('.') && name.find('/') == std::string_view::npos && text::is_utf8(name);
    const fs::path dir = l.profile(name);
    if (listable && is_folder(dir)) {
        ProfileFile f = read_file(reader, dir);
        return Profile{std::string(name), std::move(f.version), std::move(f.data_root), std::move(f.language),
                       std::move(f.game)};
    }
    // A link to a disk that is not mounted: say where, rather than that there is none.
    struct stat st {};
    if (listable && ::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        const int err = ::stat(dir.c_str(), &st) != 0 ? errno : ENOTDIR;
        return std::unexpected(text::cat("The profile folder ", text::utf8_lossy(dir.native()),
                                         " cannot be reached: ", files::os_error(err)));
    }
    return std::unexpected(text::cat("There is no profile named ", name, "."));
}

bool exists_ci(const layout::Layout& l, std::string_view name) {
    for (const auto& n : list_names(l))
        if (n.size() == name.size() && text::iequals_ascii(n, name)) return true;
    return false;
}

std::expected<void, std::string> ensure_default(const files::Reader& reader, const fs::path& root) {
    const fs::path profiles = root / "profiles";
    if (exists_following(profiles / "Default" / "profile.json") && !has_entry(profiles / "Black")) {
        std::error_code ec;
        fs::rename(profiles / "Default", profiles / "Black", ec);
        if (ec) return io_error(ec);
    }
    ORVEX_CHECK(files::create_dirs(root));
    ORVEX_CHECK(make_folder(profiles));
    const std::array<std::pair<const char*, const char*>, 2> fixed{{{"Black", ""}, {"White", "white"}}};
    for (const auto& [name, game] : fixed) {
        const fs::path dir = profiles / name;
        // What stands there and is no folder (a link to a disk that is not mounted, a
        // file) is the user's: nothing is written through it or over it, and the
        // profile's own actions say why it cannot be used. It never stops a start.
        if (has_entry(dir) && !is_folder(dir)) continue;
        ORVEX_CHECK(make_folder(dir));
        if (!has_entry(dir / "profile.json")) {
            ProfileFile f;
            f.game = game;
            ORVEX_CHECK(write_file(dir, f));
        } else {
            ORVEX_CHECK(update(reader, dir, [game](ProfileFile& f) {
                if (effective_game(f.game) == std::string_view(game)) return false;
                f.game = game;
                return true;
            }));
        }
        // Made only where nothing is: a link the user left there stays, even one that
        // leads nowhere now.
        for (const char* sub : {"mods", "saves"})
            if (!has_entry(dir / sub)) ORVEX_CHECK(make_folder(dir / sub));
    }
    return {};
}

std::expected<std::string, std::string> validate_name(std::string_view typed) {
    std::string name = text::trim(typed);
    if (name.empty()) return std::unexpected("The name is empty.");
    std::u32string chars = text::to_u32(name);
    if (chars.size() > MAX_NAME)
        return std::unexpected(text::cat("The name is longer than ", MAX_NAME, " characters."));
    for (char32_t c : chars) {
        bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
        if (control || std::u32string_view(U"\\/:*?\"<>|").find(c) != std::u32string_view::npos)
            return std::unexpected("The name has a character a folder name cannot have.");
    }
    if (chars.front() == U'.' || chars.back() == U'.')
        return std::unexpected("The name cannot start or end with a dot.");
    if (reserved_stem(name)) return std::unexpected("The system reserves that name.");
    return name;
}

std::expected<void, std::string> set_game(const files::Reader& reader, const layout::Layout& l, std::string_view name,
                                          std::string_view game) {
    ORVEX_CHECK(get(reader, l, name));
    if (game != "black" && game != "white") return std::unexpected("That game is not known.");
    if ((name == "Black" || name == "White") && !text::iequals_ascii(name, game))
        return std::unexpected(text::cat("The ", name, " profile plays Kelvari ", name, "."));
    return update(reader, l.profile(name), [game](ProfileFile& f) {
        f.game = game == "black" ? "" : "white";
        return true;
    });
}

std::expected<void, std::string> set_language(const files::Reader& reader, const layout::Layout& l,
                                              std::string_view name, std::string_view language) {
    ORVEX_CHECK(get(reader, l, name));
    static constexpr std::array<std::string_view, 7> known{"en", "fr", "de", "it", "es", "ja-kana", "ja-kanji"};
    if (std::find(known.begin(), known.end(), language) == known.end())
        return std::unexpected("That language is not known.");
    return update(reader, l.profile(name), [language](ProfileFile& f) {
        f.language = language == "en" ? std::string() : std::string(language);
        return true;
    });
}

std::expected<void, std::string> set_version(const files::Reader& reader, const layout::Layout& l,
                                             std::string_view name, std::string_view version) {
    ORVEX_CHECK(get(reader, l, name));
    return update(reader, l.profile(name), [version](ProfileFile& f) {
        f.version = std::string(version);
        return true;
    });
}

std::expected<void, std::string> set_data_root(const files::Reader& reader, const layout::Layout& l,
                                               std::string_view name, std::string_view path) {
    ORVEX_CHECK(get(reader, l, name));
    std::string trimmed = text::trim(path);
    if (!trimmed.empty()) {
        fs::path p(trimmed);
        if (!p.is_absolute()) return std::unexpected("The folder must be a full path.");
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return std::unexpected("That path is a file, not a folder.");
        ORVEX_CHECK(layout::outside_own_data(l, trimmed));
    }
    return update(reader, l.profile(name), [&trimmed](ProfileFile& f) {
        f.data_root = std::move(trimmed);
        return true;
    });
}

std::expected<ProfileFile, std::string> parse_file(std::string_view text) {
    ORVEX_TRY(doc, json::parse(text));
    ProfileFile f;
    auto r = json::read_record(*doc, "struct ProfileFile",
                               {
                                   {"version", false, false, json::into(f.version)},
                                   {"data_root", false, false, json::into(f.data_root)},
                                   {"language", false, false, json::into(f.language)},
                                   {"game", false, false, json::into(f.game)},
                               });
    ORVEX_CHECK(r);
    return f;
}

ProfileFile read_file(const files::Reader& reader, const fs::path& folder) {
    auto bytes = reader.read(folder / "profile.json", files::MARKER_LIMIT);
    if (!bytes) return {};
    auto f = parse_file(*bytes);
    if (!f) return {};
    return std::move(*f);
}

std::expected<void, std::string> update(const files::Reader& reader, const fs::path& folder,
                                        const std::function<bool(ProfileFile&)>& change) {
    const fs::path file = folder / "profile.json";
    auto bytes = reader.read(file, files::MARKER_LIMIT);
    std::expected<ProfileFile, std::string> parsed =
        bytes ? parse_file(*bytes) : std::expected<ProfileFile, std::string>(std::unexpected(bytes.error()));
    ProfileFile f = parsed ? std::move(*parsed) : ProfileFile{};
    if (!change(f)) return {};
    // The defaults stand in for a file that cannot be read; the file itself is kept
    // beside the new one, so the version, data folder and language in it are not lost.
    if (!parsed) ORVEX_CHECK(detail::keep_damaged(file, bytes, 0644));
    // Into the folder as it is: a profile deleted or renamed meanwhile is not made again.
    return files::write_atomic(file, serialize_file(f));
}

std::string serialize_file(const ProfileFile& f) {
    nlohmann::ordered_json j;
    j["version"] = f.version;
    if (!f.data_root.empty()) j["data_root"] = f.data_root;
    if (!f.language.empty()) j["language"] = f.language;
    if (!f.game.empty()) j["game"] = f.game;
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::expected<void, std::string> write_file(const fs::path& folder, const ProfileFile& f) {
    ORVEX_CHECK(make_dirs(folder));
    // Replaced in one step so a reader never sees half a file. Each write has a
    // temporary name of its own: two threads of this launcher (a data move and the
    // overview's fitting), or two launchers that cannot see each other, may write
    // one profile at once.
    return files::write_atomic(folder / "profile.json", serialize_file(f));
}

namespace {

// True when `inner` is `outer` or lies below it.
bool within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

}  // namespace

std::expected<void, std::string> copy_dir(const files::Reader& reader, const fs::path& from, const fs::path& to) {
    // A copy into the folder itself would find its own new files and never end.
    std::error_code ec1, ec2;
    const fs::path src = fs::weakly_canonical(from, ec1), dst = fs::weakly_canonical(to, ec2);
    if (!ec1 && !ec2 && within(dst, src)) return std::unexpected(std::string("A folder cannot be copied into itself."));
    // Same-named files are replaced; links and special files are left out.
    return files::copy_tree(reader, from, to, {files::Existing::replace, files::TreeCopy::Odd::skip, {}});
}

}  // namespace orvex::core::profile

namespace orvex::core {

std::expected<fs::path, std::string> profile_dir(const files::Reader& reader, const layout::Layout& l,
                                                 std::string_view name) {
    ORVEX_TRY(p, profile::get(reader, l, name));
    return l.profile(name);
}

}  // namespace orvex::core
