#include "selfupdate/manifest.hpp"

#include "orvex/json.hpp"

namespace selfupdate {
std::expected<Manifest, std::string> parse_manifest(std::string_view text, std::string_view platform) {
    auto doc = sjson::parse(text);
    if (!doc) return std::unexpected(doc.error());
    Manifest m;
    auto read_platforms = [&](const sjson::Value& v) -> std::expected<void, std::string> {
        if (v.type != sjson::Type::object) return std::unexpected(sjson::type_error(v, "a map"));
        for (const auto& [key, entry] : v.members) {
            if (key != platform) continue;
            if (m.platform) return std::unexpected(sjson::at("duplicate platform `" + key + "`", entry.start));
            Platform p;
            auto r = sjson::read_record(entry, "struct Platform",
                                        {
                                            {"url", true, false, sjson::into(p.url)},
                                            {"signature", true, false,
                                             sjson::into(p.signature)},
                                        });
            if (!r) return std::unexpected(r.error());
            m.platform = std::move(p);
        }
        return {};
    };
    auto r = sjson::read_record(*doc, "struct Manifest",
                                {
                                    {"version", true, false, sjson::into(m.version)},
                                    {"notes", false, true, sjson::into(m.notes)},
                                    {"pub_date", false, true, sjson::into(m.pub_date)},
                                    {"platforms", true, false, read_platforms},
                                });
    if (!r) return std::unexpected(r.error());
    return m;
}

}  // namespace selfupdate
