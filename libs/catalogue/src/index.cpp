/*
 * Reads the catalogue index with the strict sjson reader. The bytes are first parsed into a tree.
 * read_record then matches the top-level object or array against two required fields, and the mods
 * field reads each array item through read_entry into an Entry appended in order. Any error from
 * the reader is returned with its text unchanged, and a partly filled Index is dropped.
 */
#include "quillane/index.hpp"

#include "orvex/json.hpp"

namespace quillane {

using sjson::into;
using Status = std::expected<void, std::string>;

std::string Entry::label() const {
    // mod takes priority over repo when both are set.
    if (mod) return "quillane/" + *mod;
    if (repo) return *repo;
    return "(empty entry)";
}

namespace {

Status read_entry(const sjson::Value& v, Entry& e) {
    // Per field: name, required, whether null stands for absent, and where the value goes. This
    // order is also the positional order when an entry is an array.
    return sjson::read_record(v, "struct Entry",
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
    auto doc = sjson::parse(bytes);
    if (!doc) return std::unexpected(std::move(doc.error()));
    Index index;
    // Items are appended straight into index.mods; the first bad item stops the read, and its
    // error becomes the result.
    auto mods = [&index](const sjson::Value& v) -> Status {
        return sjson::read_array(v, [&index](const sjson::Value& item) -> Status {
            Entry e;
            if (auto r = read_entry(item, e); !r) return r;
            index.mods.push_back(std::move(e));
            return {};
        });
    };
    // format is read before mods, which is why a document missing both reports `format`.
    auto r = sjson::read_record(*doc, "struct Index",
                                {
                                    {"format", true, false, into(index.format)},
                                    {"mods", true, false, mods},
                                });
    if (!r) return std::unexpected(std::move(r.error()));
    return index;
}

}  // namespace quillane
