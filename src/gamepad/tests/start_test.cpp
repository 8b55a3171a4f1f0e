#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/host.hpp"
#include "gamepad/pad.hpp"

namespace orvex::gamepad {

namespace {

class PadHost : public core::Host {
public:
    void emit(std::string_view event, std::string payload_json) override {
        std::lock_guard lock(mu_);
        events_.push_back(std::string(event) + " " + payload_json);
        cv_.notify_all();
    }
    void listen(std::string, Listener) override {}
    void raise_main_window() override {}

    // The first event, once there is one (a guard ends the wait should none come).
    std::optional<std::string> first_event() {
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, std::chrono::seconds(60), [this] { return !events_.empty(); })) return std::nullopt;
        return events_.front();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> events_;
};

// One press of the south button, then nothing.
class OnePress : public Source {
public:
    std::optional<Event> next() override {
        if (given_) return std::nullopt;
        given_ = true;
        return Event{.kind = Event::Kind::pressed, .button = Button::south};
    }

private:
    bool given_ = false;
};

TEST(Start, OpensTheGivenSourceOnThePadThreadAndEmitsItsPresses) {
    // The pad thread outlives the test: the host it reports to must too.
    static PadHost host;
    std::mutex mu;
    std::optional<std::thread::id> opened_on;
    start(host, [&]() -> std::unique_ptr<Source> {
        std::lock_guard lock(mu);
        opened_on = std::this_thread::get_id();
        return std::make_unique<OnePress>();
    });
    EXPECT_EQ(host.first_event(), "pad \"confirm\"");
    std::lock_guard lock(mu);
    ASSERT_TRUE(opened_on);
    EXPECT_NE(*opened_on, std::this_thread::get_id());
}

}  // namespace

}  // namespace orvex::gamepad
