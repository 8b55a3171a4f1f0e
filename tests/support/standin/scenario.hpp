// One scripted state of the code hosting service on three loopback hosts: the
// game program's repository with one release, and the mod catalogue's index
// with two mods whose release files are published (and, for long lists or
// many-file installs, more of both).
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "fixture.hpp"

namespace orvex::standin {

struct Release {
    std::string repo = "Project-Dunel/orvex";
    std::string tag = "v0.2.9";
    std::string program = "orvex-standalone-0.2.9-linux-x86_64.AppImage";
};

// Older releases and more catalogue mods than the two, for long lists.
struct Extras {
    std::size_t releases = 0;
    std::size_t mods = 0;
    std::size_t many_files = 0;
};

class Scenario {
public:
    // Publishes the release with `program_bytes` as its program and the catalogue;
    // `extras` adds older releases and catalogue mods, and with `many_files` the
    // catalogue also holds "quillane/many" 2.0.0, whose package has that many
    // small files in `data` besides its manifest.
    explicit Scenario(std::string program_bytes, Extras extras = {}, Release release = {});

    testhttp::Hub& hub() { return cat_.hub; }
    // What a test needs to know: the three origins, the release and the mods,
    // as one JSON object.
    nlohmann::ordered_json describe() const;

private:
    void publish_release(std::size_t extras);
    void publish_catalogue(std::size_t extras);

    testcatalog::Catalogue cat_;
    Release release_;
    std::string program_bytes_;
    std::size_t many_files_ = 0;
    nlohmann::ordered_json mods_ = nlohmann::ordered_json::array();
};

}  // namespace orvex::standin
