/*
 * Reads a release manifest with the JSON helpers. The top-level fields are bound straight into a
 * Manifest, and `platforms` is walked member by member so that only the member named like the
 * requested platform is read as a url/signature record. Members for other platforms are skipped
 * unread, so their shape never causes an error. When the requested platform is absent, m.platform
 * stays empty and the caller decides what that means.
 */
#include "selfupdate/manifest.hpp"

#include "orvex/expected.hpp"
#include "orvex/json.hpp"

namespace orvex::selfupdate {
std::expected<Manifest, std::string> parse_manifest(std::string_view text, std::string_view platform) {
    ORVEX_TRY(doc, json::parse(text));
    Manifest m;
    auto read_platforms = [&](const json::Value& v) -> std::expected<void, std::string> {
        return json::read_members(
            v,
            [&](const std::string& key, json::Position, const json::Value& entry) -> std::expected<void, std::string> {
                if (key != platform) return {};
                // A second member with the same platform name is an error at that entry's
                // position; the later one does not silently win.
                if (m.platform) return std::unexpected(json::at("duplicate platform `" + key + "`", entry.start));
                Platform p;
                auto r = json::read_record(entry, "struct Platform",
                                           {
                                               {"url", true, false, json::into(p.url)},
                                               {"signature", true, false, json::into(p.signature)},
                                           });
                ORVEX_CHECK(r);
                m.platform = std::move(p);
                return {};
            });
    };
    auto r = json::read_record(*doc, "struct Manifest",
                               {
                                   {"version", true, false, json::into(m.version)},
                                   {"notes", false, true, json::into(m.notes)},
                                   {"pub_date", false, true, json::into(m.pub_date)},
                                   {"platforms", true, false, read_platforms},
                               });
    ORVEX_CHECK(r);
    return m;
}

}  // namespace orvex::selfupdate
