// Pads found with libudev (hot-plug through a udev monitor) and read with libevdev.
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "gamepad/pad.hpp"

namespace orvex::gamepad {
namespace {

// One open pad: the descriptor and libevdev handle it owns, and the last hat value per axis, so
// that hat changes become release and press pairs.
struct Device {
    int fd = -1;
    libevdev* dev = nullptr;
    int hat_x = 0, hat_y = 0;
};

class EvdevSource final : public Source {
public:
    // Takes ownership of the udev context and of the monitor, which may be null, and opens every
    // joystick node already present. If enumeration cannot start, pads come only from hot-plug.
    EvdevSource(udev* u, udev_monitor* mon) : udev_(u), mon_(mon) {
        udev_enumerate* en = udev_enumerate_new(udev_);
        if (!en) return;
        udev_enumerate_add_match_subsystem(en, "input");
        udev_enumerate_add_match_property(en, "ID_INPUT_JOYSTICK", "1");
        udev_enumerate_scan_devices(en);
        for (udev_list_entry* e = udev_enumerate_get_list_entry(en); e; e = udev_list_entry_get_next(e)) {
            if (udev_device* d = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(e))) {
                if (const char* node = udev_device_get_devnode(d)) add(node);
                udev_device_unref(d);
            }
        }
        udev_enumerate_unref(en);
    }

    ~EvdevSource() override {
        for (auto& [node, d] : devices_) close_device(d);
        if (mon_) udev_monitor_unref(mon_);
        udev_unref(udev_);
    }

    // Refills only when the queue is empty, so one fill may serve many calls. None means this fill
    // found nothing, which ends a caller's draining loop.
    std::optional<Event> next() override {
        if (pending_.empty()) fill();
        if (pending_.empty()) return std::nullopt;
        Event e = pending_.front();
        pending_.pop_front();
        return e;
    }

private:
    // 16 is the length of the prefix, so only /dev/input/event nodes are read; other nodes are
    // ignored.
    static bool is_event_node(const char* node) { return std::strncmp(node, "/dev/input/event", 16) == 0; }

    void add(const std::string& node) {
        // The duplicate check keeps a pad reported by both enumeration and hot-plug from being
        // opened twice.
        if (!is_event_node(node.c_str()) || devices_.contains(node)) return;
        // Non-blocking, so reads end with -EAGAIN instead of waiting; a node that cannot be opened
        // is skipped without notice.
        int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        Device d;
        d.fd = fd;
        if (libevdev_new_from_fd(fd, &d.dev) < 0) {
            ::close(fd);
            return;
        }
        devices_.emplace(node, d);
    }

    static void close_device(Device& d) {
        if (d.dev) libevdev_free(d.dev);
        if (d.fd >= 0) ::close(d.fd);
        // Reset to the empty state so a second close does nothing.
        d = Device{};
    }

    void remove(const std::string& node) {
        auto it = devices_.find(node);
        if (it == devices_.end()) return;
        close_device(it->second);
        devices_.erase(it);
        // The disconnected event lets the bridge drop a tilted stick and stop repeating; unknown
        // nodes queue nothing.
        pending_.push_back(Event{.kind = Event::Kind::disconnected});
    }

    void hotplug() {
        if (!mon_) return;
        // Drains every pending monitor message; the monitor's descriptor is non-blocking, so the
        // loop ends when none is left.
        while (udev_device* d = udev_monitor_receive_device(mon_)) {
            const char* action = udev_device_get_action(d);
            const char* node = udev_device_get_devnode(d);
            const char* joy = udev_device_get_property_value(d, "ID_INPUT_JOYSTICK");
            if (action && node) {
                // Only joystick adds are opened; removes pass for any node because remove ignores
                // nodes it never opened, and other actions are ignored.
                if (std::strcmp(action, "add") == 0 && joy && std::strcmp(joy, "1") == 0)
                    add(node);
                else if (std::strcmp(action, "remove") == 0)
                    remove(node);
            }
            udev_device_unref(d);
        }
    }

    static float normalise(const libevdev* dev, unsigned code, int value) {
        const input_absinfo* abs = libevdev_get_abs_info(dev, code);
        // No axis info or an empty range reads as centred.
        if (!abs || abs->maximum <= abs->minimum) return 0;
        // Maps the reported range onto -1..1 around its midpoint, in double so max minus min
        // cannot overflow int. E.g. with range 0..255 the midpoint is 127.5, so 255 maps to 1, 0
        // to -1 and 128 to about 0.004; values beyond the range are clamped.
        double mid = (double(abs->maximum) + abs->minimum) / 2;
        double half = (double(abs->maximum) - abs->minimum) / 2;
        double v = (value - mid) / half;
        return float(std::clamp(v, -1.0, 1.0));
    }

    static Button button_of(unsigned code) {
        switch (code) {
            case BTN_SOUTH: return Button::south;
            case BTN_EAST: return Button::east;
            case BTN_NORTH: return Button::north;
            case BTN_WEST: return Button::west;
            case BTN_TL: return Button::shoulder_left;
            case BTN_TR: return Button::shoulder_right;
            case BTN_TL2: return Button::trigger_left;
            case BTN_TR2: return Button::trigger_right;
            case BTN_SELECT: return Button::select;
            case BTN_START: return Button::start;
            case BTN_MODE: return Button::mode;
            case BTN_THUMBL: return Button::stick_left;
            case BTN_THUMBR: return Button::stick_right;
            case BTN_DPAD_UP: return Button::dpad_up;
            case BTN_DPAD_DOWN: return Button::dpad_down;
            case BTN_DPAD_LEFT: return Button::dpad_left;
            case BTN_DPAD_RIGHT: return Button::dpad_right;
            default: return Button::other;
        }
    }

    // Many pads report the d-pad as a hat axis; turn it into d-pad button presses.
    void hat(Device& d, bool horizontal, int value) {
        int& old = horizontal ? d.hat_x : d.hat_y;
        auto button = [&](int v) {
            if (horizontal) return v < 0 ? Button::dpad_left : Button::dpad_right;
            return v < 0 ? Button::dpad_up : Button::dpad_down;
        };
        // E.g. hat_x going from -1 to 1 queues a left release, then a right press; going to 0 only
        // releases, and the same value again queues nothing.
        if (old != 0 && old != value) pending_.push_back(Event{.kind = Event::Kind::released, .button = button(old)});
        if (value != 0 && value != old)
            pending_.push_back(Event{.kind = Event::Kind::pressed, .button = button(value)});
        old = value;
    }

    void translate(Device& d, const input_event& ev) {
        // Only key and absolute-axis events produce anything; sync reports and other types are
        // dropped.
        if (ev.type == EV_KEY) {
            if (ev.value == 2) return;  // kernel auto-repeat: we repeat ourselves
            pending_.push_back(
                Event{.kind = ev.value ? Event::Kind::pressed : Event::Kind::released, .button = button_of(ev.code)});
        } else if (ev.type == EV_ABS) {
            switch (ev.code) {
                case ABS_X:
                    pending_.push_back(Event{
                        .kind = Event::Kind::axis, .axis = Axis::left_x, .value = normalise(d.dev, ev.code, ev.value)});
                    break;
                case ABS_Y:  // evdev's Y grows downwards
                    pending_.push_back(Event{.kind = Event::Kind::axis,
                                             .axis = Axis::left_y,
                                             .value = -normalise(d.dev, ev.code, ev.value)});
                    break;
                case ABS_HAT0X: hat(d, true, ev.value); break;
                case ABS_HAT0Y: hat(d, false, ev.value); break;
                default: break;
            }
        }
    }

    void fill() {
        // Hot-plug runs first, so pads added now are read in this fill and removed ones are not.
        hotplug();
        std::vector<std::string> gone;
        for (auto& [node, d] : devices_) {
            input_event ev;
            unsigned flags = LIBEVDEV_READ_FLAG_NORMAL;
            for (;;) {
                // Each device is read until -EAGAIN, so one fill takes everything it has queued.
                int rc = libevdev_next_event(d.dev, flags, &ev);
                if (rc == LIBEVDEV_READ_STATUS_SUCCESS) {
                    translate(d, ev);
                } else if (rc == LIBEVDEV_READ_STATUS_SYNC) {
                    // Dropped events: replay the device's state from the sync queue.
                    flags = LIBEVDEV_READ_FLAG_SYNC;
                    // Both the drop notice and each replayed event come back with this status;
                    // translate keeps only the key and axis ones.
                    translate(d, ev);
                } else if (rc == -EAGAIN) {
                    // The end of the sync queue switches back to normal reads, which may still
                    // hold newer events.
                    if (flags == LIBEVDEV_READ_FLAG_SYNC) {
                        flags = LIBEVDEV_READ_FLAG_NORMAL;
                        continue;
                    }
                    break;
                } else {
                    gone.push_back(node);  // unplugged or unreadable
                    break;
                }
            }
        }
        // Removal waits until after the loop because erasing from devices_ while iterating over it
        // would invalidate the iterator.
        for (const auto& node : gone) remove(node);
    }

    udev* udev_;
    udev_monitor* mon_;
    // Keyed by node path, which is what add and remove receive.
    std::map<std::string, Device> devices_;
    std::deque<Event> pending_;
};

}  // namespace

// Returns nullptr only when no udev context can be made. Without a working monitor the source
// still reads the pads present at start, with no hot-plug.
std::unique_ptr<Source> open_system_source() {
    udev* u = udev_new();
    if (!u) return nullptr;
    udev_monitor* mon = udev_monitor_new_from_netlink(u, "udev");
    if (mon) {
        // The filter takes the whole input subsystem; hotplug checks the joystick property itself.
        udev_monitor_filter_add_match_subsystem_devtype(mon, "input", nullptr);
        if (udev_monitor_enable_receiving(mon) < 0) {
            udev_monitor_unref(mon);
            mon = nullptr;
        } else {
            // Non-blocking: the poll loop never waits on the monitor.
            int fd = udev_monitor_get_fd(mon);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    return std::make_unique<EvdevSource>(u, mon);
}

}  // namespace orvex::gamepad
