// The catalogue's network side: addresses, capped downloads, the index read and
// the download cache of the listing.
#include "catalog/catalog.hpp"
#include "orvex/digest.hpp"
#include "orvex/expected.hpp"
#include "orvex/files.hpp"
#include "orvex/json.hpp"
#include "orvex/text.hpp"
#include "releases/fallback.hpp"

namespace orvex::catalog {

namespace {

using Status = std::expected<void, std::string>;

// read_index_bytes accepts only an index whose format equals this exactly, so both older and newer
// formats are refused with the update text.
constexpr std::uint32_t INDEX_FORMAT = 1;
// Largest single read in get; the buffer grows by at most this much per read, and by less once
// near the cap.
constexpr std::size_t CHUNK = 256 * 1024;

// Shared by get and get_to_file so both limits fail with the same text, for example "address:
// larger than 65536 bytes".
std::string too_large(std::string_view address, std::uint64_t max) {
    return std::string(address) + ": larger than " + std::to_string(max) + " bytes";
}

Status read_mark(const json::Value& v, Mark& m) {
    return json::read_record(
        v, "struct Mark",
        {{"unofficial", false, false, json::into(m.unofficial)}, {"official", false, false, json::into(m.official)}});
}

// A cached body, when the file reads and is within the limit.
std::optional<std::string> read_cached(const files::Reader& reader, const std::filesystem::path& file,
                                       std::uint64_t max) {
    auto bytes = reader.read(file, static_cast<std::size_t>(max));
    // Any failure, a missing file included, is only an absent value; callers then download or
    // report the download's error.
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

// Only the top-level mods array is read, item by item in order, so marks.mods[i] belongs to index
// entry i; one item that fails to read fails the whole result.
std::expected<Marks, std::string> parse_marks(std::string_view bytes) {
    ORVEX_TRY(doc, json::parse(bytes));
    Marks marks;
    auto mods = [&marks](const json::Value& v) -> Status {
        return json::read_array(v, [&marks](const json::Value& item) -> Status {
            Mark m;
            ORVEX_CHECK(read_mark(item, m));
            marks.mods.push_back(m);
            return {};
        });
    };
    ORVEX_CHECK(json::read_record(*doc, "struct Marks", {{"mods", false, false, mods}}));
    return marks;
}

std::expected<IndexRead, std::string> read_index_bytes(std::string_view bytes) {
    auto index = catalogformat::parse_index(bytes);
    if (!index) return std::unexpected("The mod index does not read: " + index.error());
    if (index->format != INDEX_FORMAT)
        return std::unexpected("The mod index is format " + std::to_string(index->format) +
                               "; this launcher reads format " + std::to_string(INDEX_FORMAT) +
                               ". Update the launcher.");
    // The lenient read only tells the marks; when it fails every mark is false.
    auto marks = parse_marks(bytes);
    // marks always gets one element per index entry: with 3 entries and 5 marks only the first 3
    // are copied, and with 3 entries and 2 marks the third stays all false.
    IndexRead out{std::move(*index), {}};
    out.marks.resize(out.index.mods.size());
    if (marks)
        for (std::size_t i = 0; i < out.marks.size() && i < marks->mods.size(); ++i) out.marks[i] = marks->mods[i];
    return out;
}

// A setting of only whitespace trims to empty and so gives the built-in address.
std::string index_address(const releases::http::Client& client, std::string_view setting) {
    std::string trimmed = text::trim(setting);
    if (!trimmed.empty()) return trimmed;
    return client.hosts().raw + "/" + std::string(catalogformat::CATALOGUE_REPO) + "/main/index.json";
}

std::string web_address(const releases::http::Client& client) { return client.hosts().web; }

releases::http::Agent agent() { return releases::http::Agent::overall(std::chrono::seconds(30)); }

std::expected<std::string, std::string> get(const releases::http::Client& client, const releases::http::Agent& agent,
                                            std::string_view address, std::uint64_t max) {
    ORVEX_TRY(response, releases::fallback::get(client, agent, address));
    std::string body;
    // Never more than max + 1 bytes: one byte past the limit is enough to refuse.
    const std::uint64_t cap = max + 1;
    // With max 65536 the cap is 65537: the first read asks for 65537 bytes, the resize after it
    // drops what did not arrive, and a read of 0 ends the body; a 65536-byte body passes, while a
    // 70000-byte body stops at 65537 bytes and is refused below.
    while (body.size() < cap) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK, cap - body.size()));
        std::size_t at = body.size();
        body.resize(at + want);
        auto n = response->read(body.data() + at, want);
        if (!n) return std::unexpected(std::string(address) + ": " + n.error());
        body.resize(at + *n);
        if (*n == 0) break;
    }
    if (body.size() > max) return std::unexpected(too_large(address, max));
    return body;
}

std::expected<Saved, std::string> get_to_file(const releases::http::Client& client, const releases::http::Agent& agent,
                                              std::string_view address, std::uint64_t max,
                                              const std::filesystem::path& file) {
    ORVEX_TRY(response, releases::fallback::get(client, agent, address));
    auto saved = releases::http::save_file(*response, file, max);
    if (saved) return std::move(*saved);
    // too_large and network errors get the address in front; disk and refused errors pass
    // save_file's text on unchanged.
    switch (saved.error().kind) {
        case releases::http::SaveError::Kind::too_large: return std::unexpected(too_large(address, max));
        case releases::http::SaveError::Kind::network:
            return std::unexpected(std::string(address) + ": " + saved.error().text);
        case releases::http::SaveError::Kind::disk:
        case releases::http::SaveError::Kind::refused: break;
    }
    return std::unexpected(saved.error().text);
}

std::expected<IndexRead, std::string> read_index(const releases::http::Client& client,
                                                 const releases::http::Agent& agent, std::string_view address) {
    // The index is capped at INDEX_LIMIT, 1 MiB, before either read of it.
    ORVEX_TRY(bytes, get(client, agent, address, INDEX_LIMIT));
    return read_index_bytes(*bytes);
}

std::string kept_path(std::string_view address) { return digest::sha256_hex(address).substr(0, 32); }

std::expected<std::string, std::string> get_kept(const releases::http::Client& client, const files::Reader& reader,
                                                 const releases::http::Agent& agent, const std::filesystem::path& cache,
                                                 std::string_view address, std::uint64_t max, bool cache_first) {
    // The address string is hashed as given, so two spellings of one address use two cache files.
    const auto file = cache / kept_path(address);
    // With cache_first, a readable cached copy is answered without any network request.
    if (cache_first)
        if (auto kept = read_cached(reader, file, max)) return std::move(*kept);
    auto fresh = get(client, agent, address, max);
    if (!fresh) {
        // A download that fails still answers the last kept copy when one reads within max; only
        // without one does the download's error return.
        if (auto kept = read_cached(reader, file, max)) return std::move(*kept);
        return fresh;
    }
    // Keep a copy; a failure here only costs the next listing a download.
    std::error_code ec;
    std::filesystem::create_directories(cache, ec);
    if (!ec) (void)files::write_atomic(file, *fresh, 0644);
    return fresh;
}

}  // namespace orvex::catalog
