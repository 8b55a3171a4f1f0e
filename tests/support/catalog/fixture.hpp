// A loopback stand-in for the catalogue: the index on the raw-file host and the
// release files of each mod on the web host.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "orvex/digest.hpp"
#include "testhttp/server.hpp"
#include "zip_writer.hpp"

namespace orvex::testcatalog {

using Json = nlohmann::ordered_json;

inline const std::string INDEX_PATH = "/Project-Dunel/quillane/main/index.json";

// A package with a manifest and one more file.
inline std::string package(const std::string& name = "Shiny", const std::string& extra = "hello") {
    return testzip::build({{"orvex_mod.txt", "name = " + name + "\n"}, {"data/a.txt", extra, true}});
}

// A record that passes every check for a mod kept in the catalogue repository.
inline Json official_record(const std::string& short_name, const std::string& name, const std::string& version,
                            const std::string& pkg) {
    return Json{{"format", 1},
                {"id", "quillane/" + short_name},
                {"name", name},
                {"version", version},
                {"author", "Ann"},
                {"description", "About " + name},
                {"repo", "Project-Dunel/quillane"},
                {"path", "mods/" + short_name},
                {"official", true},
                {"games", {"black", "white"}},
                {"has_code", false},
                {"rules", 0},
                {"package",
                 {{"file", "mod.bw"},
                  {"sha256", digest::sha256_hex(pkg)},
                  {"size", pkg.size()},
                  {"files", 2},
                  {"unpacked", 10}}}};
}

// A record for a mod published in its own repository.
inline Json repo_record(const std::string& repo, const std::string& name, const std::string& pkg) {
    Json j = official_record("x", name, "1.0.0", pkg);
    std::string id = repo;
    for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    j["id"] = id;
    j["repo"] = repo;
    j["path"] = "";
    j["official"] = false;
    return j;
}

inline std::string mod_release(const std::string& short_name, const std::string& version) {
    return "/Project-Dunel/quillane/releases/download/" + short_name + "-v" + version + "/";
}

inline std::string repo_release(const std::string& repo, const std::optional<std::string>& version) {
    return version ? "/" + repo + "/releases/download/v" + *version + "/" : "/" + repo + "/releases/latest/download/";
}

struct Catalogue {
    testhttp::Hub hub;

    // A client whose hosts are this catalogue's.
    releases::http::Client client() const { return hub.client(); }

    void index(const Json& j) { hub.raw.text(INDEX_PATH, j.dump()); }
    // Publishes a release's files under a release folder path ("/.../").
    void release(const std::string& folder, const Json& record, const std::optional<std::string>& pkg = {},
                 const std::optional<std::string>& icon = {}) {
        hub.web.text(folder + "mod.json", record.dump());
        if (pkg) hub.web.text(folder + "mod.bw", *pkg);
        if (icon) hub.web.text(folder + "icon.png", *icon);
    }
    std::string web(const std::string& path) const { return hub.web.url(path); }
};

}  // namespace orvex::testcatalog
