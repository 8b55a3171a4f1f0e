// orvex::catalog::list: one row per index entry that names a readable mod.json.
#include <algorithm>

#include "catalog/catalog.hpp"
#include "modpack/manifest.hpp"
#include "orvex/expected.hpp"
#include "orvex/text.hpp"
#include "catalogformat/mod_json.hpp"
#include "catalogformat/release.hpp"

namespace orvex::catalog {

namespace {

using Json = nlohmann::ordered_json;

// Chooses a row's official flag from three sources: the index entry's shape, the record's own
// claim, and the catalogue's mark for that entry.
bool is_official(const catalogformat::IndexEntry& entry, const catalogformat::ModJson& m, const Mark& mark) {
    // A mod from another repository is official only when the catalogue vouches for it.
    if (!entry.mod && entry.repo) return mark.official;
    // Every other entry keeps the record's claim unless the index marks it unofficial; here the
    // mark's official flag adds nothing, so a record saying false stays unofficial.
    return m.official && !mark.unofficial;
}

// Item and species icons are only numbers copied from the record, with no download. A file icon is
// fetched from the release with the same cache_first choice as the record. Any failure gives no
// icon, so a bad icon never keeps the mod out of the list.
std::optional<mods::UiIcon> row_icon(const catalogformat::ModJson& m, const catalogformat::IndexEntry& entry,
                                     const releases::http::Client& client, const files::Reader& reader,
                                     const releases::http::Agent& agent, const std::filesystem::path& cache,
                                     bool cache_first) {
    if (!m.icon) return std::nullopt;
    switch (m.icon->kind) {
        case catalogformat::IconRef::Kind::item: return mods::UiIcon{.item = m.icon->number};
        case catalogformat::IconRef::Kind::species: return mods::UiIcon{.species = m.icon->number};
        case catalogformat::IconRef::Kind::file: break;
    }
    // The release's icon is always "icon.png", whatever name the record gives.
    auto address = catalogformat::release_url(entry, "icon.png", web_address(client));
    // An empty address means the entry names no release to fetch from.
    if (address.empty()) return std::nullopt;
    auto png = get_kept(client, reader, agent, cache, address, ICON_LIMIT, cache_first);
    // A failed download or bytes that check_icon_png rejects both end as no icon, not as a listing
    // error.
    if (!png || !modpack::manifest::check_icon_png(*png)) return std::nullopt;
    return mods::UiIcon{.png = std::vector<std::uint8_t>(png->begin(), png->end())};
}

}  // namespace

// Puts official rows first, then sorts by lower-cased name. The sort is stable, so equal keys keep
// index order. Example: beta (unofficial), Alpha (official), alpha (official) become Alpha, alpha,
// beta. Each key is lowered once up front rather than in every comparison. The sort runs on
// positions, then the rows are moved once into their new order.
void sort_rows(std::vector<CatalogMod>& rows) {
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(text::to_lower(rows[i].name), i);
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        // True only when a is official and b is not, which puts official rows ahead whatever their
        // names.
        if (rows[a].official != rows[b].official) return rows[a].official;
        // std::string compares bytes as unsigned: UTF-8 byte order.
        return keys[a].first < keys[b].first;
    });
    std::vector<CatalogMod> sorted;
    sorted.reserve(rows.size());
    // The rows are left moved-from until the assignment below replaces the whole vector.
    for (auto i : order) sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

// Turns the catalogue into one JSON object holding mods and errors. A missing icon becomes JSON
// null. "index" carries each row's position in the index, which the sorted order no longer shows.
Json to_json(const Catalog& c) {
    Json mods = Json::array();
    for (const auto& m : c.mods) {
        Json names = Json::object(), descriptions = Json::object();
        for (const auto& [k, v] : m.names) names[k] = v;
        for (const auto& [k, v] : m.descriptions) descriptions[k] = v;
        mods.push_back(Json{{"id", m.id},
                            {"name", m.name},
                            {"version", m.version},
                            {"author", m.author},
                            {"description", m.description},
                            {"names", names},
                            {"descriptions", descriptions},
                            {"official", m.official},
                            {"multiplayer", m.multiplayer},
                            {"hasCode", m.has_code},
                            {"games", m.games},
                            {"tags", m.tags},
                            {"size", m.size},
                            {"icon", m.icon ? to_json(*m.icon) : Json(nullptr)},
                            {"index", m.index}});
    }
    Json errors = Json::array();
    for (const auto& e : c.errors) errors.push_back(Json{{"entry", e.entry}, {"error", e.error}});
    return Json{{"mods", mods}, {"errors", errors}};
}

// Reads the index, then fetches and checks each entry's mod.json. Any entry that cannot be listed
// becomes an error row and the loop goes on, so one bad entry never empties the catalogue. The
// rows are sorted at the end.
std::expected<Catalog, std::string> list(const releases::http::Client& client, const files::Reader& reader,
                                         std::string_view index_setting, const std::filesystem::path& cache) {
    const releases::http::Agent a = agent();
    // ORVEX_TRY binds read to the index result. From here on, per-entry failures go to out.errors
    // and do not end the listing.
    ORVEX_TRY(read, read_index(client, a, index_address(client, index_setting)));

    Catalog out;
    const std::string web = web_address(client);
    for (std::size_t i = 0; i < read->index.mods.size(); ++i) {
        const auto& entry = read->index.mods[i];
        const std::string label = entry.label();
        // Records the failure under the entry's label. Each caller follows it with continue, so
        // the entry gets no row.
        auto fail = [&](std::string why) { out.errors.push_back({label, std::move(why)}); };

        auto address = catalogformat::release_url(entry, "mod.json", web);
        if (address.empty()) {
            fail("the entry names no mod");
            continue;
        }
        // A pinned version never changes, so its cached record is used without asking.
        const bool cache_first = entry.version.has_value();
        auto bytes = get_kept(client, reader, a, cache, address, MOD_JSON_LIMIT, cache_first);
        if (!bytes) {
            fail(bytes.error());
            continue;
        }
        auto record = catalogformat::parse_mod_json(*bytes);
        if (!record) {
            fail("mod.json: " + record.error());
            continue;
        }
        // The record must name the entry it was fetched for, compared without case: label Shiny
        // with id shiny passes, id shady is refused.
        if (text::to_lower(record->id) != text::to_lower(label)) {
            fail("its mod.json is another mod's (" + record->id + ")");
            continue;
        }
        CatalogMod row;
        row.icon = row_icon(*record, entry, client, reader, a, cache, cache_first);
        // marks holds one mark per index entry in the same order, so i picks this entry's mark.
        row.official = is_official(entry, *record, read->marks[i]);
        row.id = std::move(record->id);
        row.name = std::move(record->name);
        row.version = std::move(record->version);
        row.author = std::move(record->author);
        row.description = std::move(record->description);
        row.names = std::move(record->names);
        row.descriptions = std::move(record->descriptions);
        // Set whenever the record carries a multiplayer field at all, whatever that field holds.
        row.multiplayer = record->multiplayer.has_value();
        row.has_code = record->has_code;
        row.games = std::move(record->games);
        row.tags = std::move(record->tags);
        row.size = record->package.size;
        // The original index position, kept so a later install can find the entry again after the
        // sort below reorders rows.
        row.index = i;
        out.mods.push_back(std::move(row));
    }
    sort_rows(out.mods);
    return out;
}

}  // namespace orvex::catalog
