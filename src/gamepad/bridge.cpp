/*
 * Turns gamepad events into action names. Action buttons emit while their events are read. The
 * d-pad and the left stick share one held direction, which is emitted at once and then repeated.
 * Each poll stores the stick's latest x_ and y_, decides the stick's direction with hysteresis,
 * then applies the batch's last d-pad press. new_direction is the only place that starts the
 * repeat timer, and the tail of poll checks it.
 */
#include <cmath>

#include "gamepad/pad.hpp"

namespace orvex::gamepad {

// Values outside the four cases fall through the switch to the final return.
std::string_view Bridge::name(Dir d) {
    switch (d) {
        case Dir::up: return "up";
        case Dir::down: return "down";
        case Dir::left: return "left";
        case Dir::right: return "right";
    }
    return "up";
}

// Emits at once and restarts both timers, so the first repeat waits a full FIRST_REPEAT from now.
void Bridge::new_direction(Dir d, Clock::time_point now) {
    emit_(name(d));
    held_ = d;
    held_since_ = now;
    last_emitted_ = now;
}

void Bridge::poll(std::span<const Event> events, Clock::time_point now) {
    // Only the last d-pad press of the batch is kept; action buttons emit in event order, before
    // any direction.
    std::optional<Dir> dpad_press;
    bool released = false;

    for (const Event& e : events) {
        switch (e.kind) {
            case Event::Kind::pressed:
                switch (e.button) {
                    case Button::dpad_up: dpad_press = Dir::up; break;
                    case Button::dpad_down: dpad_press = Dir::down; break;
                    case Button::dpad_left: dpad_press = Dir::left; break;
                    case Button::dpad_right: dpad_press = Dir::right; break;
                    case Button::south:
                    case Button::start: emit_("confirm"); break;
                    case Button::east:
                    case Button::select: emit_("back"); break;
                    case Button::shoulder_left: emit_("prev"); break;
                    case Button::shoulder_right: emit_("next"); break;
                    default: break;
                }
                break;
            case Event::Kind::released:
                if (e.button == Button::dpad_up || e.button == Button::dpad_down || e.button == Button::dpad_left ||
                    e.button == Button::dpad_right)
                    released = true;
                break;
            case Event::Kind::disconnected:
                // A pad that is gone no longer tilts its stick: left in place, its last
                // values would repeat a direction until some pad moves a stick again.
                released = true;
                x_ = y_ = 0;
                break;
            case Event::Kind::axis:
                if (e.axis == Axis::left_x)
                    x_ = e.value;
                else if (e.axis == Axis::left_y)
                    y_ = e.value;
                break;
            case Event::Kind::other: break;
        }
    }

    // A NaN on one side must not hide the other side's value.
    const float ax = std::isnan(x_) ? 0.0f : std::fabs(x_);
    const float ay = std::isnan(y_) ? 0.0f : std::fabs(y_);
    const float m = std::max(ax, ay);
    // Hysteresis: 0.6 starts the stick, but a held direction stays until the larger side drops
    // below 0.35. Exactly 0.6 starts it, since only m < threshold counts as rest.
    const float threshold = stick_ ? KEEP_THRESHOLD : START_THRESHOLD;

    if (m < threshold) {
        if (stick_) {
            stick_.reset();
            if (dpad_press)
                new_direction(*dpad_press, now);
            else
                held_since_.reset();
            return;
        }
    } else {
        // A tie goes vertical: x -0.7 with y 0.7 gives up. A NaN side counts as 0 here, so the
        // other side decides.
        Dir d = ax > ay ? (x_ > 0 ? Dir::right : Dir::left) : (y_ > 0 ? Dir::up : Dir::down);
        if (!stick_ || *stick_ != d) {
            stick_ = d;
            new_direction(d, now);  // a d-pad press of this poll is dropped
            return;
        }
    }

    if (dpad_press) {
        new_direction(*dpad_press, now);
        return;
    }
    // While the stick holds a direction, a d-pad release does not stop the repeat, and repeats
    // emit held_, which may be a d-pad direction pressed meanwhile.
    if (released && !stick_) {
        held_since_.reset();
    } else if (held_since_ && now - *held_since_ >= FIRST_REPEAT && now - last_emitted_ >= REPEAT_INTERVAL) {
        // E.g. a press at 0 ms polled every 16 ms repeats at 400, then at 512 and 624, each the
        // first poll at least 110 ms after the last emit.
        emit_(name(held_));
        last_emitted_ = now;
    }
}

}  // namespace orvex::gamepad
