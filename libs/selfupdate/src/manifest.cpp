#include "selfupdate/manifest.hpp"

#include "orvex/json.hpp"

namespace selfupdate {
namespace {

std::expected<void, std::string> text_into(const sjson::Value& v, std::string& out) {
    auto s = sjson::get_string(v);
    if (!s) return std::unexpected(s.error());
    out = std::move(*s);
    return {};
}

}  // namespace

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
                                            {"url", true, false, [&](const sjson::Value& x) { return text_into(x, p.url); }},
                                            {"signature", true, false,
                                             [&](const sjson::Value& x) { return text_into(x, p.signature); }},
                                        });
            if (!r) return std::unexpected(r.error());
            m.platform = std::move(p);
        }
        return {};
    };
    auto r = sjson::read_record(*doc, "struct Manifest",
                                {
                                    {"version", true, false, [&](const sjson::Value& x) { return text_into(x, m.version); }},
                                    {"notes", false, true, [&](const sjson::Value& x) { return text_into(x, m.notes); }},
                                    {"pub_date", false, true, [&](const sjson::Value& x) { return text_into(x, m.pub_date); }},
                                    {"platforms", true, false, read_platforms},
                                });
    if (!r) return std::unexpected(r.error());
    return m;
}

}  // namespace selfupdate
