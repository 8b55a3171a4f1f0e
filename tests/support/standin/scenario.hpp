// One scripted state of the code hosting service on three loopback hosts: the
// game program's repository with one release, and the mod catalogue's index
// with two mods whose release files are published.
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

class Scenario {
public:
    // Publishes the release with `program_bytes` as its program and the catalogue.
    explicit Scenario(std::string program_bytes, Release release = {});

    testhttp::Hub& hub() { return cat_.hub; }
    // What a test needs to know: the three origins, the release and the mods,
    // as one JSON object.
    nlohmann::ordered_json describe() const;

private:
    void publish_release();
    void publish_catalogue();

    testcatalog::Catalogue cat_;
    Release release_;
    std::string program_bytes_;
    nlohmann::ordered_json mods_ = nlohmann::ordered_json::array();
};

}  // namespace orvex::standin
