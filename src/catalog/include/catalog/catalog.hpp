// The launcher's catalogue client: the index address, the capped downloads with
// their cache, the listing of the catalogue and the install of one of its mods.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mods/mods.hpp"
#include "orvex/claims.hpp"
#include "orvex/hold.hpp"
#include "catalogformat/index.hpp"
#include "releases/client.hpp"

namespace orvex::catalog {

// Size limits of the catalogue's downloads.
inline constexpr std::uint64_t INDEX_LIMIT = 1'048'576;
inline constexpr std::uint64_t MOD_JSON_LIMIT = 1'048'576;
inline constexpr std::uint64_t ICON_LIMIT = 65'536;
inline constexpr std::uint64_t PACKAGE_LIMIT = 4'294'967'296;

// The marks of one index entry as the lenient second read of index.json sees them.
struct Mark {
    bool unofficial = false;
    bool official = false;
};
struct Marks {
    std::vector<Mark> mods;
};
std::expected<Marks, std::string> parse_marks(std::string_view bytes);

struct IndexRead {
    catalogformat::Index index;
    std::vector<Mark> marks;  // exactly one per entry of index.mods
};
// Both reads of the index bytes, with the launcher's texts.
std::expected<IndexRead, std::string> read_index_bytes(std::string_view bytes);

// The trimmed setting, or the built-in address on the raw-file host when empty.
std::string index_address(const releases::http::Client& client, std::string_view setting);
// The web address that begins every release file address.
std::string web_address(const releases::http::Client& client);

// One agent per listing or install: 30 s for the whole of each request.
releases::http::Agent agent();

// GET through releases::fallback::get; the body, or "{address}: larger than {max} bytes"
// once max + 1 bytes have arrived.
std::expected<std::string, std::string> get(const releases::http::Client& client, const releases::http::Agent& agent,
                                            std::string_view address, std::uint64_t max);

// A body saved to a file (releases::http::save_file), hashed on the way; the file
// appears only when the whole body arrived.
using Saved = releases::http::Saved;
std::expected<Saved, std::string> get_to_file(const releases::http::Client& client, const releases::http::Agent& agent,
                                              std::string_view address, std::uint64_t max,
                                              const std::filesystem::path& file);

std::expected<IndexRead, std::string> read_index(const releases::http::Client& client,
                                                 const releases::http::Agent& agent, std::string_view address);

// The cache file name of an address: 32 hex digits of its SHA-256.
std::string kept_path(std::string_view address);
std::expected<std::string, std::string> get_kept(const releases::http::Client& client, const files::Reader& reader,
                                                 const releases::http::Agent& agent, const std::filesystem::path& cache,
                                                 std::string_view address, std::uint64_t max, bool cache_first);

// One listed mod.
struct CatalogMod {
    std::string id;
    std::string name;
    std::string version;
    std::string author;
    std::string description;
    std::map<std::string, std::string> names;
    std::map<std::string, std::string> descriptions;
    bool official = false;
    bool multiplayer = false;
    bool has_code = false;
    std::vector<std::string> games;
    std::vector<std::string> tags;
    std::uint64_t size = 0;
    std::optional<mods::UiIcon> icon;
    std::uint64_t index = 0;
};

struct CatalogError {
    std::string entry;
    std::string error;
};

struct Catalog {
    std::vector<CatalogMod> mods;
    std::vector<CatalogError> errors;
};

nlohmann::ordered_json to_json(const Catalog& c);

// Official rows first, then by lower-cased name; equal keys keep index order.
void sort_rows(std::vector<CatalogMod>& rows);

std::expected<Catalog, std::string> list(const releases::http::Client& client, const files::Reader& reader,
                                         std::string_view index_setting, const std::filesystem::path& cache);

// The profile's temporary folder `.quillane-download` for one install: emptied,
// held against the installs of other launchers while the object lives, and
// removed with it. Refused with the busy text while another launcher holds it.
class TempFolder {
public:
    static std::expected<TempFolder, std::string> take(const std::filesystem::path& profile);
    TempFolder(TempFolder&& o) noexcept
        : dir_(std::exchange(o.dir_, {})), profile_(std::move(o.profile_)), hold_(std::move(o.hold_)) {}
    TempFolder& operator=(TempFolder&&) = delete;
    ~TempFolder();
    const std::filesystem::path& path() const { return dir_; }

private:
    TempFolder(std::filesystem::path dir, files::Fd profile, files::FolderHold hold)
        : dir_(std::move(dir)), profile_(std::move(profile)), hold_(std::move(hold)) {}
    std::filesystem::path dir_;
    files::Fd profile_;  // the profile's folder, open
    files::FolderHold hold_;
};

// Removes the temporary folders under `profiles` (one per profile) that no running
// install holds: what killed launchers left. Run at each catalogue listing.
void clear_leftovers(const std::filesystem::path& profiles);

// Installs the entry at `position` into the profile; the mod folder's name. With
// `expected_id`, the entry must still carry that id (compared in lower case).
std::expected<std::string, std::string> install(claims::Registry& claims, const releases::http::Client& client,
                                                const files::Reader& reader, const std::filesystem::path& profile,
                                                std::string_view index_setting, std::uint64_t position,
                                                const std::optional<std::string>& expected_id = std::nullopt);

// Unpacks a verified package into the profile as the mod `id`: over its earlier
// install (in mods or mods-disabled, same folder name) or into a new folder in mods.
std::expected<std::string, std::string> install_package(const files::Reader& reader,
                                                        const std::filesystem::path& profile,
                                                        const std::filesystem::path& package, std::string_view id,
                                                        std::string_view version, std::string_view name);

}  // namespace orvex::catalog
