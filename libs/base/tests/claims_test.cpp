#include "orvex/claims.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

std::string install_text(std::string_view name) { return "installing " + std::string(name); }
std::string start_text(std::string_view name) { return "starting " + std::string(name); }

constexpr orvex::claims::Kind install{"install", install_text};
constexpr orvex::claims::Kind start{"start", start_text, true};

TEST(Claims, OneHolderPerNameAndKindUntilItEnds) {
    orvex::claims::Registry r;
    {
        auto first = r.take(install, "a");
        ASSERT_TRUE(first);
        EXPECT_TRUE(r.held(install, "a"));
        EXPECT_EQ(r.take(install, "a").error(), "installing a");
        EXPECT_EQ(r.take(install, "a", {}, "shown").error(), "installing shown");
        EXPECT_TRUE(r.take(install, "b"));  // another name
        EXPECT_TRUE(r.take(start, "a"));    // another kind that does not ask about installs
        orvex::claims::Claim moved = std::move(*first);
        EXPECT_TRUE(r.held(install, "a"));  // the claim moved, it did not end
    }
    EXPECT_FALSE(r.held(install, "a"));
    EXPECT_TRUE(r.take(install, "a"));
}

TEST(Claims, SharedKindsBlockOthersUntilTheLastHolderEnds) {
    orvex::claims::Registry r;
    std::optional<orvex::claims::Claim> one{r.take(start, "a").value()};
    std::optional<orvex::claims::Claim> two{r.take(start, "a").value()};
    EXPECT_EQ(r.take(install, "a", {&start}).error(), "starting a");
    one.reset();
    EXPECT_EQ(r.take(install, "a", {&start}).error(), "starting a");
    two.reset();
    auto taken = r.take(install, "a", {&start});
    ASSERT_TRUE(taken);
    EXPECT_EQ(r.take(start, "a", {&install}).error(), "installing a");
    // Registries are separate: a test's own registry sees nothing of another.
    orvex::claims::Registry other;
    EXPECT_FALSE(other.held(install, "a"));
}

}  // namespace
