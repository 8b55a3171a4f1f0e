/*
 * Reads index.json into an Index: the bytes are parsed, the top record reads format and mods, and
 * each element of mods is read into a fresh entry and appended in document order. A failing entry
 * ends the read with that entry's positioned error instead of a partial index.
 */
#include "catalogformat/index.hpp"

#include "orvex/expected.hpp"
#include "orvex/json.hpp"

namespace orvex::catalogformat {

using json::into;
using Status = std::expected<void, std::string>;

std::string IndexEntry::label() const {
    if (mod) return "quillane/" + *mod;
    if (repo) return *repo;
    return "(empty entry)";
}

namespace {

// Of the two flags in each row, the second is set exactly on the std::optional fields; unofficial
// and official take plain booleans.
Status read_entry(const json::Value& v, IndexEntry& e) {
    return json::read_record(v, "struct Entry",
                             {
                                 {"mod", false, true, into(e.mod)},
                                 {"repo", false, true, into(e.repo)},
                                 {"version", false, true, into(e.version)},
                                 {"unofficial", false, false, into(e.unofficial)},
                                 {"official", false, false, into(e.official)},
                             });
}

}  // namespace

std::expected<Index, std::string> parse_index(std::string_view bytes) {
    ORVEX_TRY(doc, json::parse(bytes));
    Index index;
    auto mods = [&index](const json::Value& v) -> Status {
        return json::read_array(v, [&index](const json::Value& item) -> Status {
            IndexEntry e;
            ORVEX_CHECK(read_entry(item, e));
            index.mods.push_back(std::move(e));
            return {};
        });
    };
    ORVEX_CHECK(json::read_record(*doc, "struct Index",
                                  {
                                      {"format", true, false, into(index.format)},
                                      {"mods", true, false, mods},
                                  }));
    return index;
}

}  // namespace orvex::catalogformat
