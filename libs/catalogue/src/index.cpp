#include "quillane/index.hpp"

#include "orvex/json.hpp"
#include "read.hpp"

namespace quillane {

using detail::into;
using detail::Status;

std::string Entry::label() const {
    if (mod) return "quillane/" + *mod;
    if (repo) return *repo;
    return "(empty entry)";
}

namespace {

Status read_entry(const sjson::Value& v, Entry& e) {
    return sjson::read_record(v, "struct Entry",
                              {
                                  {"mod", false, true, into(e.mod, sjson::get_string)},
                                  {"repo", false, true, into(e.repo, sjson::get_string)},
                                  {"version", false, true, into(e.version, sjson::get_string)},
                                  {"unofficial", false, false, into(e.unofficial, sjson::get_bool)},
                                  {"official", false, false, into(e.official, sjson::get_bool)},
                              });
}

}  // namespace

std::expected<Index, std::string> parse_index(std::string_view bytes) {
    auto doc = sjson::parse(bytes);
    if (!doc) return std::unexpected(std::move(doc.error()));
    Index index;
    auto mods = [&index](const sjson::Value& v) -> Status {
        return sjson::read_array(v, [&index](const sjson::Value& item) -> Status {
            Entry e;
            if (auto r = read_entry(item, e); !r) return r;
            index.mods.push_back(std::move(e));
            return {};
        });
    };
    auto r = sjson::read_record(*doc, "struct Index",
                                {
                                    {"format", true, false, into(index.format, sjson::get_u32)},
                                    {"mods", true, false, mods},
                                });
    if (!r) return std::unexpected(std::move(r.error()));
    return index;
}

}  // namespace quillane
