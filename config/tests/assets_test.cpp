/*
 * Checks the built asset table against the page fixture folder. Each key is compared with the
 * folder's files, and each stream is decompressed and compared with the file's bytes on disk.
 * Script hashes are recomputed with SHA-256 and base64 and matched in order. Requests go through
 * serve to check lookup, fallback to the document, content type and whether a policy is attached.
 * Hand-made tables built from fresh brotli streams test damaged data and how hashes are merged
 * into a configured policy. The serve tests share one context, built on first use.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <brotli/encode.h>

#include "asset_table.hpp"
#include "config/config.hpp"
#include "orvex/digest.hpp"

namespace orvex::config {

namespace {

namespace d = config::assets::detail;
// Fixture folder the table was packed from; every expected body is read from here, so the table
// and this folder must match.
const std::filesystem::path kPage = std::filesystem::path(ORVEX_FIXTURE_DIR) / "page";

// A path that cannot be opened yields an empty string rather than an error, so a wrong path shows
// up as a body mismatch.
std::string file(const std::string& rel) {
    std::ifstream in(kPage / rel, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Builds the source expression the table must hold: SHA-256 of the bytes, then standard base64
// with padding. The buffer allows 4 characters per 3 digest bytes, rounded up, plus one for the
// NUL that EVP_EncodeBlock writes: for 32 bytes that is 4*11+1 = 45. The returned length of 44
// trims the NUL.
std::string csp_hash(std::string_view bytes) {
    digest::Sha256 h;
    h.update(bytes);
    auto md = h.finish();
    std::string b64(4 * ((md.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), md.data(), static_cast<int>(md.size()));
    b64.resize(static_cast<std::size_t>(n));
    return "'sha256-" + b64 + "'";
}

const config::Context& ctx() {
    // Built on the first call and kept for the whole run, so every serve case shares one context;
    // the dereference needs build_context to succeed.
    static const config::Context c = *config::build_context();
    return c;
}

std::size_t count(std::string_view hay, std::string_view needle) {
    std::size_t n = 0;
    // Resumes one past each hit, so overlapping matches count too: "aa" occurs twice in "aaa".
    for (auto p = hay.find(needle); p != std::string_view::npos; p = hay.find(needle, p + 1)) ++n;
    return n;
}

// Returns the first ';'-separated part whose text, after leading blanks, is the name followed by a
// blank, so "script-src" does not match "script-src-elem". Trailing text is kept as is; the result
// is empty when the directive is absent.
std::string directive(std::string_view policy, std::string_view name) {
    std::string p(policy);
    std::istringstream in(p);
    std::string part;
    while (std::getline(in, part, ';')) {
        auto s = part.find_first_not_of(' ');
        if (s != std::string::npos && part.compare(s, name.size() + 1, std::string(name) + " ") == 0)
            return part.substr(s);
    }
    return {};
}

// The keys must be exactly the fixture's regular files, as '/'-prefixed generic paths in sorted
// order.
TEST(AssetTable, EveryFileDecodesToItsBytesFromA22BitWindowStream) {
    std::vector<std::string> want;
    for (auto& e : std::filesystem::recursive_directory_iterator(kPage))
        if (e.is_regular_file()) want.push_back("/" + e.path().lexically_relative(kPage).generic_string());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(config::assets::keys(), want);
    for (const auto& e : d::builtin().entries) {
        // WBITS: first bit 1, next three bits 5 -> 17 + 5 = 22.
        ASSERT_GT(e.size, 0u);
        // The mask keeps only the four header bits, so the check holds whatever the encoder puts
        // in the rest of the first byte.
        EXPECT_EQ(e.data[0] & 0x0F, 0x0B) << e.key;
        EXPECT_EQ(config::assets::get(e.key), file(std::string(e.key.substr(1)))) << e.key;
    }
    // get is an exact lookup with no fallback and no case folding; only serve falls back to the
    // document.
    EXPECT_EQ(config::assets::get("/missing.js"), std::nullopt);
    EXPECT_EQ(config::assets::get("/INDEX.HTML"), std::nullopt);
    EXPECT_EQ(config::assets::get("index.html"), std::nullopt);  // keys start with "/"
}

// The global list holds the module script under /assets/ first, then the other .js files. A
// document adds its own inline script hashes after it, while any other key, such as the
// stylesheet, gets the global list alone.
TEST(AssetTable, ScriptHashesModuleFirstThenDocumentInlineScripts) {
    const std::string module = csp_hash(file("assets/index-T3st.js"));
    const std::string boot = csp_hash(file("theme-boot.js"));
    EXPECT_EQ(config::assets::hashes("/index.html"), (std::vector<std::string>{module, boot}));
    EXPECT_EQ(config::assets::hashes("/assets/index-T3st.css"), (std::vector<std::string>{module, boot}));
    // about.html holds two inline scripts (one with an upper-case tag).
    EXPECT_EQ(
        config::assets::hashes("/about.html"),
        (std::vector<std::string>{module, boot, csp_hash("document.title = \"about\";"), csp_hash("var x = 1;")}));
}

// One request. served names the fixture file whose bytes the body must equal, and policy says
// whether a CSP is expected: text/html responses have one, the others do not.
struct ServeCase {
    const char* path;
    const char* served;  // file under the page folder
    const char* type;
    bool policy;
};

// Names each generated case by its request path in the test output.
void PrintTo(const ServeCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class Serve : public testing::TestWithParam<ServeCase> {};

TEST_P(Serve, LooksUpFallsBackAndTypes) {
    const auto& c = GetParam();
    auto r = config::assets::serve(c.path, ctx());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, file(c.served)) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    EXPECT_EQ(r.csp.has_value(), c.policy) << c.path;
}

// Shows how a path resolves: the exact key, the path plus ".html", or the path plus "/index.html".
// A trailing slash is dropped, percent escapes are decoded in either hex case, and a missing
// leading slash is tolerated. Anything else, including wrong case, a bad escape or bytes that are
// not UTF-8, is served as /index.html with its policy.
INSTANTIATE_TEST_SUITE_P(
    Requests, Serve,
    testing::Values(ServeCase{"/", "index.html", "text/html", true}, ServeCase{"", "index.html", "text/html", true},
                    ServeCase{"/index.html", "index.html", "text/html", true},
                    ServeCase{"/index", "index.html", "text/html", true},      // + ".html"
                    ServeCase{"/docs", "docs/index.html", "text/html", true},  // + "/index.html"
                    ServeCase{"/docs/", "docs/index.html", "text/html", true},
                    ServeCase{"/settings", "index.html", "text/html", true},  // a view name: the document
                    ServeCase{"/assets/missing.png", "index.html", "text/html", true},
                    ServeCase{"/Theme-Boot.js", "index.html", "text/html", true},  // case matters
                    ServeCase{"/theme-boot.js", "theme-boot.js", "text/javascript", false},
                    ServeCase{"/theme%2Dboot.js", "theme-boot.js", "text/javascript", false},
                    ServeCase{"/theme%2dboot.js", "theme-boot.js", "text/javascript", false},
                    ServeCase{"theme-boot.js", "theme-boot.js", "text/javascript", false},
                    ServeCase{"/assets/index-T3st.js", "assets/index-T3st.js", "text/javascript", false},
                    ServeCase{"/assets/index-T3st.css", "assets/index-T3st.css", "text/css", false},
                    ServeCase{"/assets/index-T3st.css/", "assets/index-T3st.css", "text/css", false},
                    ServeCase{"/assets/pic-Zz99.png", "assets/pic-Zz99.png", "image/png", false},
                    ServeCase{"/assets/font-Ab12.woff2", "assets/font-Ab12.woff2", "font/woff2", false},
                    ServeCase{"/assets/%ZZ.js", "index.html", "text/html", true},  // bad escape stays literal
                    ServeCase{"/%FF%FE", "index.html", "text/html", true},         // not UTF-8
                    ServeCase{"/about.html", "about.html", "text/html", true}));

// Serving the same path repeatedly must not stack hashes. Each response's script-src lists 'self'
// and then each hash exactly once, and the configured directives come back unchanged.
TEST(ServePolicy, DocumentPolicyAddsScriptHashesOnceInEveryResponse) {
    const std::string module = csp_hash(file("assets/index-T3st.js"));
    const std::string boot = csp_hash(file("theme-boot.js"));
    for (int i = 0; i < 3; ++i) {
        auto r = config::assets::serve("/", ctx());
        ASSERT_TRUE(r.csp);
        const std::string& p = *r.csp;
        EXPECT_EQ(directive(p, "script-src"), "script-src 'self' " + module + " " + boot);
        EXPECT_EQ(count(p, module), 1u);
        // 'self' directly before the module hash appears once, so there is only one script-src.
        EXPECT_EQ(count(p, "'self' " + module), 1u);
        // the configured directives stay as they were
        EXPECT_EQ(directive(p, "default-src"), "default-src 'self'");
        EXPECT_EQ(directive(p, "connect-src"), "connect-src 'self' ipc: http://ipc.localhost");
        EXPECT_EQ(directive(p, "img-src"), "img-src 'self' data: blob:");
        EXPECT_EQ(directive(p, "style-src"), "style-src 'self' 'unsafe-inline'");
    }
}

// A configured policy and the exact text complete_policy must return for it.
struct PolicyCase {
    const char* configured;
    const char* completed;
};

void PrintTo(const PolicyCase& c, std::ostream* os) { *os << '"' << c.configured << '"'; }

class CompletePolicy : public testing::TestWithParam<PolicyCase> {};

TEST_P(CompletePolicy, MergesHashes) {
    // One global script hash and one style hash. The document's list has length 0, so its single
    // empty entry is never read. The Table fields follow the packer's order: entries, global
    // hashes, documents, icon width and height, icon bytes.
    const d::Hash hs[] = {{d::HashKind::script, "'sha256-A='"}, {d::HashKind::style, "'sha256-S='"}};
    const d::Hash none[] = {{d::HashKind::script, ""}};
    const d::DocumentHashes docs[] = {{"/x.html", {none, 0}}};
    const d::Table t{{}, hs, docs, 0, 0, {}};
    EXPECT_EQ(d::complete_policy(t, GetParam().configured, "/x.html"), GetParam().completed);
}

// A missing directive is appended as 'self' plus its hashes. An existing one keeps its sources and
// gains only the 'self' and hashes it lacks. Extra blanks and empty parts are dropped.
INSTANTIATE_TEST_SUITE_P(
    Directives, CompletePolicy,
    testing::Values(PolicyCase{"default-src 'self'",
                               "default-src 'self'; script-src 'self' 'sha256-A='; style-src 'self' 'sha256-S='"},
                    PolicyCase{"script-src 'self' 'sha256-A='; style-src 'unsafe-inline'",
                               "script-src 'self' 'sha256-A='; style-src 'unsafe-inline' 'self' 'sha256-S='"},
                    PolicyCase{"  script-src   https://x ;; ",
                               "script-src https://x 'self' 'sha256-A='; style-src 'self' 'sha256-S='"}));

// A hand-made table with one damaged stream and, separately, a damaged document.
std::vector<std::uint8_t> pack(std::string_view plain) {
    // The capacity is brotli's worst-case bound plus slack. size goes in as the capacity and comes
    // back as the stream length, which resize then applies.
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
    std::vector<std::uint8_t> out(size);
    // Window 22, as the packer uses, so the damaged variants below differ from a good stream only
    // by the damage.
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data()));
    out.resize(size);
    return out;
}

TEST(ServeDamage, DamagedFileFallsBackToTheDocumentAndDamagedDocumentIs500) {
    const std::string html = "<!doctype html><p>hi</p>";
    const auto doc = pack(html);
    const auto good_js = pack("let a = 1;");
    ASSERT_GT(good_js.size(), 2u);
    // Drops the last byte, so the stream ends early.
    const std::vector<std::uint8_t> truncated(good_js.begin(), good_js.end() - 1);
    // One byte past a complete stream; decoding must reject the trailing data rather than ignore
    // it.
    auto trailing = good_js;
    trailing.push_back(0);
    // Bytes that are not a brotli stream.
    const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00};

    const d::Entry entries[] = {{"/a.js", truncated.data(), truncated.size()},
                                {"/b.js", trailing.data(), trailing.size()},
                                {"/c.js", garbage, sizeof garbage},
                                {"/d.js", good_js.data(), good_js.size()},
                                {"/index.html", doc.data(), doc.size()}};
    const d::Table t{entries, {}, {}, 0, 0, {}};
    // The intact stream decodes, so the failures below come from the damage alone.
    EXPECT_EQ(d::get(t, "/d.js"), "let a = 1;");
    for (const char* key : {"/a.js", "/b.js", "/c.js"}) {
        EXPECT_EQ(d::get(t, key), std::nullopt) << key;
        // A damaged non-document falls back to /index.html with status 200. With no hashes in this
        // table, the policy comes back exactly as configured.
        auto r = d::serve(t, key, "default-src 'self'");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body, html) << key;
        EXPECT_EQ(r.content_type, "text/html") << key;
        EXPECT_EQ(r.csp, "default-src 'self'") << key;
    }

    const d::Entry broken[] = {{"/a.js", good_js.data(), good_js.size()},
                               {"/index.html", truncated.data(), truncated.size()}};
    const d::Table t2{broken, {}, {}, 0, 0, {}};
    // When the document itself cannot be decoded there is nothing to fall back to, so the result
    // is a plain-text 500 with no policy.
    auto r = d::serve(t2, "/", "default-src 'self'");
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.content_type, "text/plain");
    EXPECT_FALSE(r.body.empty());
    EXPECT_FALSE(r.csp);
    // Intact entries are still served from the same table.
    EXPECT_EQ(d::serve(t2, "/a.js", "default-src 'self'").status, 200);
}

// sniff matches leading bytes, skipping a byte order mark and blanks and ignoring the case of the
// HTML tag; it returns empty when nothing matches. by_extension reads only the last path segment,
// case-insensitively, so a dot in a folder name does not count.
TEST(ContentType, SignaturesBeforeExtensions) {
    EXPECT_EQ(d::sniff("\x89PNG\r\n\x1a\nrest"), "image/png");
    EXPECT_EQ(d::sniff("wOFFxxxx"), "font/woff");
    EXPECT_EQ(d::sniff("\xEF\xBB\xBF  <!DOCTYPE HTML>"), "text/html");
    EXPECT_EQ(d::sniff("<HTML>"), "text/html");
    EXPECT_EQ(d::sniff("body{}"), "");
    EXPECT_EQ(d::by_extension("/a/b.c/file.WOFF"), "font/woff");
    EXPECT_EQ(d::by_extension("/a/b.css/file"), "");
    EXPECT_EQ(d::by_extension("x.svg"), "image/svg+xml");
}

}  // namespace

}  // namespace orvex::config
