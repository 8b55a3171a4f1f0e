/*
 * Publishes one scripted state of the hosting service onto the catalogue's hub. The constructor
 * first serves the release list, feed, program and checksum file on the api and web hosts, then
 * hands the catalogue mods, index and packages to the catalogue. The program bytes given to the
 * constructor are both served and hashed, so the SHA256SUMS line, the asset size and describe()
 * agree with them. publish_catalogue fills mods_, which describe() returns with the hub origins
 * and the release.
 */
#include "scenario.hpp"

#include "orvex/digest.hpp"

namespace orvex::standin {

namespace {

using Json = nlohmann::ordered_json;

// Each asset gets an api URL keyed by its numeric id and a download URL on the web host under its
// tag; publish_release serves files only at the latter, and only for the current release.
Json asset(const testhttp::Hub& hub, const std::string& repo, const std::string& tag, const std::string& name,
           std::size_t id, std::size_t size) {
    return Json{{"name", name},
                {"url", hub.api.url("/repos/" + repo + "/releases/assets/" + std::to_string(id))},
                {"browser_download_url", hub.web.url("/" + repo + "/releases/download/" + tag + "/" + name)},
                {"size", size}};
}

}  // namespace

Scenario::Scenario(std::string program_bytes, Extras extras, Release release)
    : release_(std::move(release)), program_bytes_(std::move(program_bytes)), many_files_(extras.many_files) {
    publish_release(extras.releases);
    publish_catalogue(extras.mods);
}

void Scenario::publish_release(std::size_t extras) {
    auto& hub = cat_.hub;
    const auto& r = release_;
    // Written in the sha256sum layout: hash, two spaces, file name, newline.
    const std::string sums = digest::sha256_hex(program_bytes_) + "  " + r.program + "\n";
    Json list = Json::array();
    list.push_back(Json{{"tag_name", r.tag},
                        {"name", "Orvex " + r.tag},
                        {"prerelease", false},
                        {"published_at", "2026-11-02T10:00:00Z"},
                        {"body", "Notes for " + r.tag},
                        {"assets",
                         {asset(hub, r.repo, r.tag, r.program, 1, program_bytes_.size()),
                          asset(hub, r.repo, r.tag, "SHA256SUMS", 2, sums.size())}}});
    // Older releases, every other one for this platform; their files are not served.
    for (std::size_t i = 0; i < extras; ++i) {
        // Tags count down, so with extras 3 the older releases run v0.1.3, v0.1.2, v0.1.1; i 0 and
        // 2 get an asset, ids 10 and 12, and none is a prerelease until i reaches 3.
        const std::string tag = "v0.1." + std::to_string(extras - i);
        Json assets = Json::array();
        if (i % 2 == 0)
            assets.push_back(asset(hub, r.repo, tag, "orvex-standalone-linux-x86_64.AppImage", 10 + i, 40'000'000));
        list.push_back(Json{{"tag_name", tag},
                            {"name", "Orvex " + tag},
                            {"prerelease", i % 7 == 3},
                            {"published_at", "2025-06-02T10:00:00Z"},
                            {"body", "Notes for " + tag},
                            {"assets", assets}});
    }
    hub.api.text("/repos/" + r.repo + "/releases", list.dump());
    // An empty feed never agrees with the saved list, so the API list is always asked.
    hub.web.text("/" + r.repo + "/releases.atom", "<feed></feed>");
    // The same folder each current asset's browser_download_url names, so both download links
    // resolve.
    const std::string folder = "/" + r.repo + "/releases/download/" + r.tag + "/";
    hub.web.text(folder + r.program, program_bytes_);
    hub.web.text(folder + "SHA256SUMS", sums);
}

void Scenario::publish_catalogue(std::size_t extras) {
    using namespace testcatalog;
    // A mod kept in the catalogue repository, pinned to its version.
    const std::string shiny_pkg = package("Shiny", "shiny contents");
    Json shiny = official_record("shiny", "Shiny", "1.0.0", shiny_pkg);
    cat_.release(mod_release("shiny", "1.0.0"), shiny, shiny_pkg);
    // A mod published in its own repository, at its latest release.
    const std::string lantern_pkg = package("Lantern", "lantern contents");
    Json lantern = repo_record("Ann/Lantern", "Lantern", lantern_pkg);
    cat_.release(repo_release("Ann/Lantern", std::nullopt), lantern, lantern_pkg);

    // Shiny is listed pinned to 1.0.0, Lantern by repository alone, matching the versionless
    // repo_release above.
    Json entries = {{{"mod", "shiny"}, {"version", "1.0.0"}}, {{"repo", "Ann/Lantern"}}};
    std::vector<const Json*> records{&shiny, &lantern};
    // Declared outside the block so the pointer pushed into records stays valid until mods_ is
    // built below.
    Json many;
    if (many_files_ > 0) {
        std::vector<testzip::Entry> files{{"orvex_mod.txt", "name = Many\n"}};
        for (std::size_t i = 0; i < many_files_; ++i)
            files.push_back({"data/new-" + std::to_string(i) + ".txt", "new " + std::to_string(i)});
        const std::string pkg = testzip::build(files);
        many = official_record("many", "Many", "2.0.0", pkg);
        // The count includes the manifest: with many_files 3 it is 4.
        many["package"]["files"] = files.size();
        cat_.release(mod_release("many", "2.0.0"), many, pkg);
        entries.push_back({{"mod", "many"}, {"version", "2.0.0"}});
        records.push_back(&many);
    }

    // More mods whose descriptions take two lines; only their records are served.
    // Every fifth is for White only and every seventh names no game, so a Black
    // profile sees rows that cannot be installed among them.
    const std::string extra_pkg = package("Extra", "extra contents");
    for (std::size_t i = 0; i < extras; ++i) {
        const std::string short_name = "extra" + std::to_string(i);
        Json record = official_record(short_name, "Extra mod " + std::to_string(i), "1.0.0", extra_pkg);
        // For i 0..9, records 0, 3, 6 and 9 are official, 1 and 6 are White only, and 2 and 9 name
        // no game; i 16 passes both tests and gets White only, since the first test wins.
        record["official"] = i % 3 == 0;
        if (i % 5 == 1)
            record["games"] = {"white"};
        else if (i % 7 == 2)
            record["games"] = Json::array();
        record["description"] =
            "Changes how the region plays: new encounters, rebalanced trainers, and a few quality of life "
            "fixes that make a long run through the game a little kinder to the player.";
        cat_.release(mod_release(short_name, "1.0.0"), record);
        entries.push_back(Json{{"mod", short_name}, {"version", "1.0.0"}});
    }
    cat_.index({{"format", 1}, {"mods", entries}});
    // mods_ holds only Shiny, Lantern and, when present, Many, so describe() lists at most three
    // mods however many extras exist.
    for (const Json* r : records)
        mods_.push_back(Json{{"id", (*r)["id"]}, {"name", (*r)["name"]}, {"version", (*r)["version"]}});
}

// The sha256 is taken from the same bytes as the SHA256SUMS line, so a test can check a download
// against either.
Json Scenario::describe() const {
    const auto& hub = cat_.hub;
    return Json{{"api", hub.api.origin()},
                {"web", hub.web.origin()},
                {"raw", hub.raw.origin()},
                {"release",
                 {{"repo", release_.repo},
                  {"tag", release_.tag},
                  {"program", release_.program},
                  {"size", program_bytes_.size()},
                  {"sha256", digest::sha256_hex(program_bytes_)}}},
                {"mods", mods_}};
}

}  // namespace orvex::standin
