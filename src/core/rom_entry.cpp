/*
 * Compares ROM entries and converts them to and from JSON. entry_from_json fills a RomEntry
 * through json::read_record, which must find all five keys. entry_to_json writes the same keys in
 * the same order, so a saved entry reads back through entry_from_json.
 */
#include "core/rom_entry.hpp"

#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/text.hpp"

namespace orvex::core {

bool RomEntry::operator==(const RomEntry& other) const {
    // The cheap field checks come first and stop the comparison early, so files::same_path is
    // reached only when size, modified, sha1 and code all match.
    return size == other.size && modified == other.modified && sha1 == other.sha1 && code == other.code &&
           files::same_path(path, other.path);
}

std::expected<RomEntry, std::string> entry_from_json(const json::Value& v) {
    RomEntry e;
    auto r = json::read_record(v, "struct Entry",
                               {
                                   {"path", true, false, json::into(e.path)},
                                   {"size", true, false, json::into(e.size)},
                                   {"modified", true, false, json::into(e.modified)},
                                   {"sha1", true, false, json::into(e.sha1)},
                                   {"code", true, false, json::into(e.code)},
                               });
    ORVEX_CHECK(r);
    return e;
}

std::expected<nlohmann::ordered_json, std::string> entry_to_json(const RomEntry& e) {
    const std::string& path = e.path.native();
    // A path that is not UTF-8 fails the whole entry instead of being replaced lossily like sha1
    // and code below, because a changed path would no longer name the same file.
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

}  // namespace orvex::core
