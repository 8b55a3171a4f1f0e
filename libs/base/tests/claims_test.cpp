#include "orvex/claims.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace orvex::claims {

namespace {

std::string install_text(std::string_view name) { return "installing " + std::string(name); }
std::string start_text(std::string_view name) { return "starting " + std::string(name); }

constexpr Kind install{"install", install_text};
constexpr Kind start{"start", start_text, true};

TEST(Claims, OneHolderPerNameAndKindUntilItEnds) {
    Registry r;
    {
        auto first = r.take(install, "a");
        ASSERT_TRUE(first);
        EXPECT_TRUE(r.held(install, "a"));
        EXPECT_EQ(r.take(install, "a").error(), "installing a");
        EXPECT_EQ(r.take(install, "a", {}, "shown").error(), "installing shown");
        EXPECT_TRUE(r.take(install, "b"));  // another name
        EXPECT_TRUE(r.take(start, "a"));    // another kind that does not ask about installs
        Claim moved = std::move(*first);
        EXPECT_TRUE(r.held(install, "a"));  // the claim moved, it did not end
    }
    EXPECT_FALSE(r.held(install, "a"));
    EXPECT_TRUE(r.take(install, "a"));
}

TEST(Claims, SharedKindsBlockOthersUntilTheLastHolderEnds) {
    Registry r;
    std::optional<Claim> one{r.take(start, "a").value()};
    std::optional<Claim> two{r.take(start, "a").value()};
    EXPECT_EQ(r.take(install, "a", {&start}).error(), "starting a");
    one.reset();
    EXPECT_EQ(r.take(install, "a", {&start}).error(), "starting a");
    two.reset();
    auto taken = r.take(install, "a", {&start});
    ASSERT_TRUE(taken);
    EXPECT_EQ(r.take(start, "a", {&install}).error(), "installing a");
    // Registries are separate: a test's own registry sees nothing of another.
    Registry other;
    EXPECT_FALSE(other.held(install, "a"));
}

TEST(Claims, WaitingEndsWhenTheNameIsFree) {
    Registry r;
    std::optional<Claim> held{r.take(install, "a").value()};
    auto other = r.take(start, "b");
    r.wait_while_held("a", {&start});  // another kind holds it: no wait
    r.wait_while_held("b", {&install});
    // The waiter wakes when the holder ends (else the join never returns).
    std::thread waiter([&] { r.wait_while_held("a", {&start, &install}); });
    held.reset();
    waiter.join();
    EXPECT_TRUE(r.take(install, "a"));
}

}  // namespace

}  // namespace orvex::claims
