// The release list of the game program's repository: the REST API's list kept
// in releases-cache.json and asked with its ETag, with the public release feed
// and the raw-file host's CHANGELOG.md to fall back on.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvex/files.hpp"
#include "releases/client.hpp"
#include "releases/releases.hpp"

namespace orvex::versions::remote {

inline constexpr std::string_view USER_AGENT = "orvex-launcher";
inline constexpr std::string_view THIS_SYSTEM = "orvex-*-linux-x86_64.AppImage";
inline constexpr std::string_view CHECKSUMS = "SHA256SUMS";

struct FeedEntry {
    std::string tag;
    std::string title;
    std::string updated;
    bool operator==(const FeedEntry&) const = default;
};

// 20 seconds for each whole request.
releases::http::Agent list_agent();

std::expected<std::vector<releases::Release>, std::string> list(
    const releases::http::Client& client, const files::Reader& reader, const std::filesystem::path& root,
    std::string_view repo, const std::optional<std::string>& token, const releases::http::Agent& agent = list_agent());
std::expected<std::vector<FeedEntry>, std::string> feed(const releases::http::Client& client,
                                                        const releases::http::Agent& agent, std::string_view repo);
std::optional<FeedEntry> parse_feed(std::string_view entry);
std::optional<std::string> between(std::string_view text, std::string_view start, std::string_view end);
std::string unescape(std::string_view text);
releases::Release guessed(const releases::http::Client& client, std::string_view repo, std::string_view tag,
                          std::string_view title, std::string_view updated);
std::optional<std::string> changelog_notes(const releases::http::Client& client, const releases::http::Agent& agent,
                                           std::string_view repo, std::string_view tag);

// The Versions view's rows: pre-releases only when asked for.
nlohmann::ordered_json rows(const std::vector<releases::Release>& list, const std::vector<std::string>& installed,
                            bool pre_releases);

}  // namespace orvex::versions::remote
