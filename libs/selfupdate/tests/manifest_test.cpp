/*
 * Tests parse_manifest, which reads an update manifest as JSON and keeps the entry for the
 * platform key it is given. A table pairs each text either with nullptr, when it should read, or
 * with the exact error it must produce. Each error's line and column mark where reading stopped.
 */
#include <gtest/gtest.h>

#include "selfupdate/manifest.hpp"

namespace orvex::selfupdate {

using selfupdate::parse_manifest;

TEST(Manifest, ReadsThisPlatformsEntry) {
    // Only the requested platform's entry is checked: the darwin entry's numeric url and the extra
    // size field do not stop the read.
    auto m = parse_manifest(R"({"version": "v0.3.0", "notes": "New things", "pub_date": "2026-12-01T10:00:00Z",
        "platforms": {"darwin-aarch64": {"url": 5},
                      "linux-x86_64": {"url": "https://h/o/orvex-launcher", "signature": "c2ln", "size": 3}}})",
                            "linux-x86_64");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->version, "v0.3.0");
    EXPECT_EQ(m->notes, "New things");
    EXPECT_EQ(m->pub_date, "2026-12-01T10:00:00Z");
    ASSERT_TRUE(m->platform);
    EXPECT_EQ(m->platform->url, "https://h/o/orvex-launcher");
    EXPECT_EQ(m->platform->signature, "c2ln");
}

// Worked column: in {"platforms": {}} the closing brace is character 17, where the missing version
// is noticed. An entry for another platform may lack every field, while the linux-x86_64 entry
// must carry both url and signature.
TEST(Manifest, Cases) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: reads
        bool platform = false;
    } cases[] = {
        {R"({"version": "1.0.0", "platforms": {}})", nullptr},
        {R"({"version": "1.0.0", "notes": null, "pub_date": null, "platforms": {"windows-x86_64": {}}})", nullptr},
        {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "u", "signature": "s"}}})", nullptr, true},
        {R"({"platforms": {}})", "missing field `version` at line 1 column 17"},
        {R"({"version": "1.0.0"})", "missing field `platforms` at line 1 column 20"},
        {R"({"version": 1, "platforms": {}})", "invalid type: integer `1`, expected a string at line 1 column 13"},
        {R"({"version": "1.0.0", "platforms": []})", "invalid type: sequence, expected a map at line 1 column 34"},
        {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "u"}}})",
         "missing field `signature` at line 1 column 63"},
        {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "u", "signature": "s"},
                                               "linux-x86_64": {"url": "v", "signature": "t"}}})",
         "duplicate platform `linux-x86_64` at line 2 column 63"},
        {R"({"version": "1.0.0", "version": "2.0.0", "platforms": {}})",
         "duplicate field `version` at line 1 column 30"},
        {R"([])", "invalid length 0, expected struct Manifest with 4 elements at line 1 column 2"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) {
        // Every case asks for linux-x86_64, so the platform flag tells whether that entry was
        // found.
        auto m = parse_manifest(c.text, "linux-x86_64");
        if (!c.error) {
            ASSERT_TRUE(m) << c.text << ": " << m.error();
            EXPECT_EQ(m->platform.has_value(), c.platform) << c.text;
        } else {
            // The ternary reads error() only on failure. An unexpected success becomes the text
            // "read", so the mismatch is reported instead of reading an absent error.
            EXPECT_EQ(m ? std::string("read") : m.error(), c.error) << c.text;
        }
    }
}

}  // namespace orvex::selfupdate
