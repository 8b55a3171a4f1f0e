/*
 * Checks that parse_version accepts only the strict semantic version form, with an optional
 * lowercase v. It also checks that compare orders versions by semantic version precedence,
 * ignoring the v and build metadata.
 */
#include <gtest/gtest.h>

#include "selfupdate/semver.hpp"

namespace orvex::selfupdate {

using selfupdate::compare;
using selfupdate::parse_version;

TEST(Semver, Reads) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"0.2.9", true},
        {"v1.2.3", true},
        {"1.0.0-rc.1", true},
        {"1.0.0-alpha-1.x", true},
        {"1.0.0+build.7", true},
        {"v1.0.0-0.3.7+sha.5114f85", true},
        {"", false},
        {"v", false},
        {"1.2", false},
        {"1.2.3.4", false},
        {"01.2.3", false},
        {"1.02.3", false},
        {"1.2.3-", false},
        {"1.2.3-01", false},
        {"1.2.3-a..b", false},
        {"1.2.3+", false},
        {"1.2.3-a_b", false},
        {"V1.2.3", false},
        {" 1.2.3", false},
        {"1.2.x", false},
        {"18446744073709551616.0.0", false},
    };
    // Rejected inputs include leading zeros in numeric parts and in numeric pre-release
    // identifiers, empty identifiers, an underscore, and 18446744073709551616, which is 2 to the
    // 64th, one past the largest 64-bit value.
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text).has_value(), c.ok) << c.text;
    auto v = parse_version("v10.20.30-rc.1+build");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 10u);
    EXPECT_EQ(v->minor, 20u);
    EXPECT_EQ(v->patch, 30u);
    // Pre-release identifiers are split on dots, and the build part after + does not appear in
    // pre.
    EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
}

TEST(Semver, Orders) {
    // Each one below the next.
    const char* ascending[] = {"0.2.8",      "0.2.9",        "0.2.10",        "0.10.0",        "1.0.0-0",
                               "1.0.0-2",    "1.0.0-10",     "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
                               "2.0.0"};
    // Pairs such as 1.0.0-2 below 1.0.0-10, and 1.0.0-10 below 1.0.0-alpha, show that numeric
    // identifiers compare as numbers and rank below alphanumeric ones.
    for (std::size_t i = 0; i < std::size(ascending); ++i)
        for (std::size_t j = 0; j < std::size(ascending); ++j) {
            int c = compare(*parse_version(ascending[i]), *parse_version(ascending[j]));
            int want = i < j ? -1 : (i > j ? 1 : 0);
            // compare may return any negative or positive value, so only its sign is matched,
            // across all 256 ordered pairs of the 16 versions.
            EXPECT_EQ((c > 0) - (c < 0), want) << ascending[i] << " vs " << ascending[j];
        }
    // A leading "v" and build metadata do not count.
    EXPECT_EQ(compare(*parse_version("v1.2.3+a"), *parse_version("1.2.3+b")), 0);
}

}  // namespace orvex::selfupdate
