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
            {"path", true, false, sjson::into(e.path)},
            {"size", true, false, sjson::into(e.size)},
            {"modified", true, false, sjson::into(e.modified)},
            {"sha1", true, false, sjson::into(e.sha1)},
            {"code", true, false, sjson::into(e.code)},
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
