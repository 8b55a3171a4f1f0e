// Downloads from the code hosting service with a second way in: when the public
// download host fails with a server error and no token is set, the same file is
// fetched through the REST API, as long as the API has requests left.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "releases/client.hpp"
#include "releases/releases.hpp"

namespace orvex::releases::fallback {

inline constexpr std::string_view USER_AGENT = "orvex-launcher";

struct ReleaseUrl {
    std::string repo;  // owner/name
    std::string tag;
    std::string file;
    bool operator==(const ReleaseUrl&) const = default;
};

std::expected<std::string, std::string> download(const http::Client& client, const releases::Asset& asset,
                                                 const std::optional<std::string>& token,
                                                 const std::filesystem::path& dest,
                                                 const std::optional<std::string>& expected,
                                                 const http::Agent& agent = http::Agent::download(),
                                                 std::uint64_t limit = releases::DOWNLOAD_LIMIT);
// Plain GET with the launcher's User-Agent; release files that fail with a server
// error are fetched again through the API. The caller reads the body.
std::expected<http::Response, std::string> get(const http::Client& client, const http::Agent& agent,
                                               std::string_view address);
std::expected<http::Response, std::string> via_api(const http::Client& client, const http::Agent& agent,
                                                   std::string_view public_address,
                                                   const std::optional<std::string>& api_address);
std::expected<http::Response, std::string> api_get(const http::Client& client, const http::Agent& agent,
                                                   std::string_view address, std::string_view accept);
void note_limit(const http::Client& client, const http::Response& response);
// Reads a header value into the client's count of API requests left; other texts
// leave it as it was.
void note_limit_value(const http::Client& client, std::string_view value);
std::optional<ReleaseUrl> parse_release_url(const http::Client& client, std::string_view address);

}  // namespace orvex::releases::fallback
