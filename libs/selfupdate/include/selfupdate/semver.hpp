// Semantic versions of the launcher, as release manifests name them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::selfupdate {

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // dot-separated pre-release identifiers; empty for a release
};

// "1.2.3", "v1.2.3-rc.1+build.5": numbers without leading zeros, a leading "v"
// allowed, build metadata accepted and ignored.
std::optional<Version> parse_version(std::string_view text);

// Negative, zero or positive as a is below, equal to or above b in semantic-version
// order: numbers compared numerically, a pre-release below its release.
int compare(const Version& a, const Version& b);

}  // namespace orvex::selfupdate
