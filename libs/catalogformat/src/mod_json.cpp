/*
 * Reads mod.json into a ModJson. The parsed document goes through one read_record table whose rows
 * send each key either straight into a field or to a helper for a nested form: language maps,
 * lists of texts, links, the package record and the icon choice. Helpers write into the ModJson
 * being built, and the first failing row ends the read with the reader's positioned text.
 */
#include "catalogformat/mod_json.hpp"

#include "orvex/expected.hpp"
#include "orvex/json.hpp"

namespace orvex::catalogformat {

using json::into;
using Status = std::expected<void, std::string>;
using json::Value;

namespace {

// Language code -> text; a repeated code keeps the later text.
Status read_text_map(const Value& v, std::map<std::string, std::string>& out) {
    return json::read_members(v, [&out](const std::string& key, json::Position, const Value& value) -> Status {
        ORVEX_TRY(s, json::get_string(value));
        out[key] = std::move(*s);
        return {};
    });
}

// Appends each string in order, keeping duplicates; a non-string element fails the whole list.
Status read_texts(const Value& v, std::vector<std::string>& out) {
    return json::read_array(v, [&out](const Value& item) -> Status {
        ORVEX_TRY(s, json::get_string(item));
        out.push_back(std::move(*s));
        return {};
    });
}

Status read_link(const Value& v, modpack::Link& link) {
    return json::read_record(v, "struct Link",
                             {
                                 {"text", true, false, into(link.text)},
                                 {"url", true, false, into(link.url)},
                             });
}

Status read_package(const Value& v, Package& p) {
    return json::read_record(v, "struct Package",
                             {
                                 {"file", true, false, into(p.file)},
                                 {"sha256", true, false, into(p.sha256)},
                                 {"size", true, false, into(p.size)},
                                 {"files", true, false, into(p.files)},
                                 {"unpacked", true, false, into(p.unpacked)},
                             });
}

// The forms quoted in every unknown-variant message, shared by the string and object cases of
// read_icon.
constexpr std::string_view VARIANTS = "one of `item`, `species`, `file`";

// The position given is where the offending key or string ends, e.g. {"color": 1} reports `color`
// at the end of that key.
std::string unknown_variant(std::string_view key, json::Position at) {
    return json::at("unknown variant `" + std::string(key) + "`, expected " + std::string(VARIANTS), at);
}

// An externally tagged choice: an object with exactly one key naming the form.
std::expected<IconRef, std::string> read_icon(const Value& v) {
    // A bare string is never an icon: a form's name alone lacks its value and gets a type message,
    // any other string an unknown-variant one.
    if (v.type == json::Type::string) {
        if (v.text == "item" || v.text == "species" || v.text == "file")
            return std::unexpected(json::at("invalid type: unit variant, expected newtype variant", v.end));
        return std::unexpected(unknown_variant(v.text, v.end));
    }
    // Any other non-object value, and {}, fail at their end, since there is no form to choose.
    if (v.type != json::Type::object || v.size() == 0) return std::unexpected(json::at("expected value", v.end));
    IconRef icon;
    std::size_t seen = 0;
    ORVEX_CHECK(
        json::read_members(v, [&](const std::string& key, json::Position key_end, const Value& value) -> Status {
            // Members after the first are skipped here; whenever there are more, the first call
            // has already failed on the size check below or earlier.
            if (seen++ > 0) return {};
            if (key == "item" || key == "species") {
                // Item and species numbers only need to fit 16 bits here; their ranges are held
                // later by the release checks.
                ORVEX_TRY(n, json::get_u16(value));
                icon.kind = key == "item" ? IconRef::Kind::item : IconRef::Kind::species;
                icon.number = *n;
            } else if (key == "file") {
                ORVEX_TRY(s, json::get_string(value));
                icon.kind = IconRef::Kind::file;
                icon.file = std::move(*s);
            } else {
                // An unknown key is reported at its own end, before its value is looked at.
                return std::unexpected(unknown_variant(key, key_end));
            }
            // The object must close right after the one value.
            if (v.size() > 1) return std::unexpected(json::at("expected value", value.end));
            return {};
        }));
    return icon;
}

}  // namespace

// Each row names a key, two flags and where its value goes; the lambdas capture m by reference, so
// nested readers fill the same record that is returned at the end.
std::expected<ModJson, std::string> parse_mod_json(std::string_view bytes) {
    ORVEX_TRY(doc, json::parse(bytes));
    ModJson m;
    ORVEX_CHECK(json::read_record(
        *doc, "struct ModJson",
        {
            {"format", true, false, into(m.format)},
            {"id", true, false, into(m.id)},
            {"name", true, false, into(m.name)},
            {"version", true, false, into(m.version)},
            {"author", true, false, into(m.author)},
            {"description", true, false, into(m.description)},
            {"names", false, false, [&m](const Value& v) { return read_text_map(v, m.names); }},
            {"descriptions", false, false, [&m](const Value& v) { return read_text_map(v, m.descriptions); }},
            {"repo", true, false, into(m.repo)},
            {"path", false, false, into(m.path)},
            {"official", false, false, into(m.official)},
            {"multiplayer", false, true, into(m.multiplayer)},
            {"icon", false, true, into(m.icon, read_icon)},
            {"games", true, false, [&m](const Value& v) { return read_texts(v, m.games); }},
            {"game_code", false, false, into(m.game_code)},
            {"tags", false, false, [&m](const Value& v) { return read_texts(v, m.tags); }},
            {"links", false, false,
             [&m](const Value& v) {
                 // Each link is read into a fresh Link and appended only once it has read fully,
                 // so links keep document order.
                 return json::read_array(v, [&m](const Value& item) -> Status {
                     modpack::Link link;
                     ORVEX_CHECK(read_link(item, link));
                     m.links.push_back(std::move(link));
                     return {};
                 });
             }},
            {"api", false, true, into(m.api)},
            {"has_code", true, false, into(m.has_code)},
            {"rules", true, false, into(m.rules)},
            {"package", true, false, [&m](const Value& v) { return read_package(v, m.package); }},
        }));
    return m;
}

}  // namespace orvex::catalogformat
