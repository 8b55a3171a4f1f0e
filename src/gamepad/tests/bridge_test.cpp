/*
 * Table-driven tests for Bridge: each case scripts polls with their times in milliseconds, and
 * lists the exact actions the bridge must emit, with the poll time of each. run replays the polls
 * through one Bridge whose callback stamps each action with the current poll's time. idle and cat
 * build the poll lists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gamepad/pad.hpp"

namespace orvex::gamepad {

using std::chrono::milliseconds;

namespace {

Event press(Button b) { return {.kind = Event::Kind::pressed, .button = b}; }
Event release(Button b) { return {.kind = Event::Kind::released, .button = b}; }
Event axis(Axis a, float v) { return {.kind = Event::Kind::axis, .axis = a, .value = v}; }
Event unplug() { return {.kind = Event::Kind::disconnected}; }

// One poll: its time in ms from the start and the events taken in it.
struct Poll {
    int at_ms;
    std::vector<Event> events;
};

struct Emitted {
    int at_ms;
    std::string action;
    // Defaulted equality lets EXPECT_EQ compare whole vectors, and the printer below shows each
    // entry as ms:action on failure.
    bool operator==(const Emitted&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Emitted& e) { return os << e.at_ms << ":" << e.action; }

std::vector<Emitted> run(const std::vector<Poll>& polls) {
    std::vector<Emitted> out;
    int now_ms = 0;
    // now_ms is captured by reference and set before each poll, so every emit carries the time of
    // the poll that caused it.
    Bridge bridge([&](std::string_view a) { out.push_back({now_ms, std::string(a)}); });
    // Times start an hour past the clock's zero point, and each poll's at_ms is added to that.
    const auto t0 = Clock::time_point{} + std::chrono::hours(1);
    for (const auto& p : polls) {
        now_ms = p.at_ms;
        bridge.poll(p.events, t0 + milliseconds(p.at_ms));
    }
    return out;
}

// Polls every 16 ms from `from` to `to` with no events.
std::vector<Poll> idle(int from, int to) {
    std::vector<Poll> v;
    for (int t = from; t <= to; t += 16) v.push_back({t, {}});
    return v;
}

// a is taken by value, so the result is built in it and returned.
std::vector<Poll> cat(std::vector<Poll> a, const std::vector<Poll>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* name;
    std::vector<Poll> polls;
    std::vector<Emitted> expected;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BridgeCases : public ::testing::TestWithParam<Case> {};

TEST_P(BridgeCases, EmitsExpectedActions) { EXPECT_EQ(run(GetParam().polls), GetParam().expected); }

// Case names also become test names. In buttons_before_directions the confirms come first because
// action buttons emit during the event loop and the d-pad direction after it. In
// stick_at_threshold_then_eases_and_stops, 0.6 starts, 0.4 stays above the 0.35 keep level, 416 is
// only 16 ms after the 400 repeat, and 0.3 stops. In stick_to_other_direction_restarts_delay the
// turn at 304 emits up and restarts the delay, so the next up comes at 704.
INSTANTIATE_TEST_SUITE_P(
    Pad, BridgeCases,
    ::testing::Values(
        Case{"buttons_before_directions",
             {{0, {press(Button::dpad_up), press(Button::south), press(Button::start)}}},
             {{0, "confirm"}, {0, "confirm"}, {0, "up"}}},
        Case{"action_buttons",
             {{0,
               {press(Button::east), press(Button::select), press(Button::shoulder_left), press(Button::shoulder_right),
                press(Button::north), press(Button::mode), press(Button::trigger_left)}}},
             {{0, "back"}, {0, "back"}, {0, "prev"}, {0, "next"}}},
        Case{"stick_below_start_threshold", {{0, {axis(Axis::left_x, 0.59f)}}}, {}},
        Case{"stick_at_threshold_then_eases_and_stops",
             cat(cat({{0, {axis(Axis::left_x, 0.6f)}}, {16, {axis(Axis::left_x, 0.4f)}}}, idle(32, 400)),
                 {{416, {}}, {432, {axis(Axis::left_x, 0.3f)}}, {600, {}}}),
             {{0, "right"}, {400, "right"}}},
        Case{"tie_goes_vertical", {{0, {axis(Axis::left_x, -0.7f), axis(Axis::left_y, 0.7f)}}}, {{0, "up"}}},
        Case{"larger_horizontal_wins", {{0, {axis(Axis::left_x, 0.8f), axis(Axis::left_y, -0.5f)}}}, {{0, "right"}}},
        Case{"stick_down", {{0, {axis(Axis::left_y, -0.6f)}}}, {{0, "down"}}},
        Case{"dpad_repeat_until_release",
             cat(cat({{0, {press(Button::dpad_down)}}}, idle(16, 640)),
                 {{656, {release(Button::dpad_down)}}, {900, {}}}),
             // 400 ms after start, then each poll once 110 ms have passed since the last.
             {{0, "down"}, {400, "down"}, {512, "down"}, {624, "down"}}},
        Case{"stick_move_drops_dpad_press_of_same_poll",
             {{0, {press(Button::dpad_left), axis(Axis::left_x, 0.9f)}}},
             {{0, "right"}}},
        Case{"dpad_release_does_not_stop_stick",
             cat({{0, {axis(Axis::left_x, 0.9f)}}, {16, {press(Button::dpad_up)}}, {32, {release(Button::dpad_up)}}},
                 idle(48, 420)),
             // the d-pad press is a new direction that the stick still holds
             {{0, "right"}, {16, "up"}, {416, "up"}}},
        Case{"unplug_stops_dpad_repeat",
             cat({{0, {press(Button::dpad_right)}}, {16, {unplug()}}}, idle(32, 800)),
             {{0, "right"}}},
        Case{"unplug_releases_tilted_stick",
             cat({{0, {axis(Axis::left_x, 0.9f)}}, {16, {unplug()}}}, idle(32, 800)),
             {{0, "right"}}},
        Case{"unplug_then_stick_starts_afresh",
             cat({{0, {axis(Axis::left_y, -0.9f)}}, {16, {unplug()}}}, {{32, {axis(Axis::left_x, 0.7f)}}}),
             {{0, "down"}, {32, "right"}}},
        Case{"stick_to_other_direction_restarts_delay",
             cat(cat({{0, {axis(Axis::left_x, 0.9f)}}}, idle(16, 300)),
                 cat({{304, {axis(Axis::left_x, 0.0f), axis(Axis::left_y, 0.9f)}}}, idle(320, 704))),
             {{0, "right"}, {304, "up"}, {704, "up"}}},
        Case{"stick_rest_with_dpad_press_emits_press",
             {{0, {axis(Axis::left_x, 0.9f)}}, {16, {axis(Axis::left_x, 0.0f), press(Button::dpad_down)}}},
             {{0, "right"}, {16, "down"}}},
        Case{"nan_on_one_side_ignored", {{0, {axis(Axis::left_x, NAN), axis(Axis::left_y, 0.7f)}}}, {{0, "up"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace orvex::gamepad
