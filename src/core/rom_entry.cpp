#include "core/rom_entry.hpp"

#include "orvex/fs.hpp"
#include "orvex/text.hpp"

namespace rom {

bool Entry::operator==(const Entry& other) const {
    return size == other.size && modified == other.modified && sha1 == other.sha1 && code == other.code &&
           fsx::same_path(path, other.path);
}

std::expected<Entry, std::string> entry_from_json(const sjson::Value& v) {
    Entry e;
    auto r = sjson::read_record(
        v, "struct Entry",
        {
            {"path", true, false,
             [&](const sjson::Value& x) -> std::expected<void, std::string> {
                 auto s = sjson::get_string(x);
                 if (!s) return std::unexpected(s.error());
                 e.path = std::move(*s);
                 return {};
             }},
            {"size", true, false,
             [&](const sjson::Value& x) -> std::expected<void, std::string> {
                 auto n = sjson::get_u64(x);
                 if (!n) return std::unexpected(n.error());
                 e.size = *n;
                 return {};
             }},
            {"modified", true, false,
             [&](const sjson::Value& x) -> std::expected<void, std::string> {
                 auto n = sjson::get_u64(x);
                 if (!n) return std::unexpected(n.error());
                 e.modified = *n;
                 return {};
             }},
            {"sha1", true, false,
             [&](const sjson::Value& x) -> std::expected<void, std::string> {
                 auto s = sjson::get_string(x);
                 if (!s) return std::unexpected(s.error());
                 e.sha1 = std::move(*s);
                 return {};
             }},
            {"code", true, false,
             [&](const sjson::Value& x) -> std::expected<void, std::string> {
                 auto s = sjson::get_string(x);
                 if (!s) return std::unexpected(s.error());
                 e.code = std::move(*s);
                 return {};
             }},
        });
    if (!r) return std::unexpected(r.error());
    return e;
}

std::expected<nlohmann::ordered_json, std::string> entry_to_json(const Entry& e) {
    const std::string& path = e.path.native();
    if (!text::is_utf8(path)) return std::unexpected("path contains invalid UTF-8 characters");
    nlohmann::ordered_json j;
    j["path"] = path;
    j["size"] = e.size;
    j["modified"] = e.modified;
    // A code read from a header keeps odd bytes; never let them break the writer.
    j["sha1"] = text::utf8_lossy(e.sha1);
    j["code"] = text::utf8_lossy(e.code);
    return j;
}

}  // namespace rom
