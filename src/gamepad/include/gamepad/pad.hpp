// Gamepad input for the page: buttons become actions at once; the d-pad and the
// left stick become directions that repeat while held, like keyboard auto-repeat.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace orvex::core {
class Host;
}

namespace orvex::gamepad {

enum class Button {
    south,
    east,
    north,
    west,
    shoulder_left,
    shoulder_right,
    trigger_left,
    trigger_right,
    select,
    start,
    mode,
    stick_left,
    stick_right,
    dpad_up,
    dpad_down,
    dpad_left,
    dpad_right,
    other
};
enum class Axis { left_x, left_y, other };

struct Event {
    enum class Kind { pressed, released, axis, disconnected, other };
    Kind kind = Kind::other;
    Button button = Button::other;
    Axis axis = Axis::other;
    float value = 0;  // axis value, -1..1; left_y is positive upwards
};

// Where events come from: all attached pads, hot-plugged ones included.
class Source {
public:
    virtual ~Source() = default;
    // The next pending event without blocking; none when nothing is pending.
    virtual std::optional<Event> next() = 0;
};

// libudev + libevdev; nullptr when the system has no such service.
std::unique_ptr<Source> open_system_source();

using Clock = std::chrono::steady_clock;

// The state machine of one gamepad thread, fed one poll at a time.
class Bridge {
public:
    using Emit = std::function<void(std::string_view action)>;
    explicit Bridge(Emit emit) : emit_(std::move(emit)) {}

    // One poll: the events taken in it, then the clock read once.
    void poll(std::span<const Event> events, Clock::time_point now);

    static constexpr float START_THRESHOLD = 0.6f;
    static constexpr float KEEP_THRESHOLD = 0.35f;
    static constexpr std::chrono::milliseconds FIRST_REPEAT{400};
    static constexpr std::chrono::milliseconds REPEAT_INTERVAL{110};
    static constexpr std::chrono::milliseconds POLL_PERIOD{16};

private:
    enum class Dir { up, down, left, right };
    static std::string_view name(Dir d);
    void new_direction(Dir d, Clock::time_point now);

    Emit emit_;
    float x_ = 0, y_ = 0;
    std::optional<Dir> stick_;
    Dir held_ = Dir::up;
    std::optional<Clock::time_point> held_since_;
    Clock::time_point last_emitted_{};
};

// Opens where the events come from; nullptr when there is no such service.
using OpenSource = std::function<std::unique_ptr<Source>()>;

// Starts the gamepad thread for the launcher's lifetime; it emits "pad" events.
// `open` runs on that thread, so start-up does not wait for the system's device
// service; when it gives no source the thread ends: no "pad" events, no message.
void start(core::Host& host, OpenSource open);

}  // namespace orvex::gamepad
