// The desktop's colour scheme: the value mapping, and the reading and following
// against a stand-in portal on the test's session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "portal.hpp"

namespace orvex::shell {

namespace {

using shell::portal::prefer_dark;

// Each text is parsed into a GVariant and read by prefer_dark. Only a uint32 of 1 or 2 decides,
// whether bare or wrapped once or twice in a variant: 1 gives true, 2 gives false. Anything else
// gives no preference: 0, an unknown value such as 3 or 7, another type, or a tuple. For example
// "<<uint32 2>>" is unwrapped twice to 2 and gives false.
TEST(PortalScheme, MapsTheColorSchemeValue) {
    struct Case {
        const char* text;  // GVariant text form
        std::optional<bool> want;
    } cases[] = {
        {"uint32 0", std::nullopt},  // no preference: the user's GTK setting
        {"uint32 1", true},
        {"uint32 2", false},
        {"uint32 3", std::nullopt},  // a value from a later portal
        {"<uint32 1>", true},        // as the signal and ReadOne carry it
        {"<<uint32 2>>", false},     // as Read carries it
        {"<<uint32 7>>", std::nullopt},
        {"int32 1", std::nullopt},  // wrong type
        {"'1'", std::nullopt},
        {"<(uint32 1,)>", std::nullopt},
    };
    for (const auto& c : cases) {
        g_autoptr(GVariant) v = g_variant_parse(nullptr, c.text, nullptr, nullptr, nullptr);
        // A parse failure stops the case here, so a typo in the table cannot pass as "no
        // preference". The null input is checked on its own below.
        ASSERT_NE(v, nullptr) << c.text;
        g_variant_ref_sink(v);
        EXPECT_EQ(prefer_dark(v), c.want) << c.text;
    }
    // A null variant is accepted and gives no preference rather than failing.
    EXPECT_EQ(prefer_dark(nullptr), std::nullopt);
}

// A stand-in for the settings portal on its own connection; Read answers with
// the current value, wrapped twice as the real portal does.
struct FakePortal {
    GDBusConnection* conn = nullptr;
    // The value Read answers with. It starts at 1, so the first reading by follow must be true.
    guint32 scheme = 1;
    // Set by the name-acquired callback. The test spins the loop until it is true before anything
    // reads the setting.
    bool owned = false;

    // Introspection for the one interface served: Read(s, s) -> v and the SettingChanged(s, s, v)
    // signal. Only interfaces[0] of it is registered.
    static constexpr const char* kXml =
        "<node><interface name='org.freedesktop.portal.Settings'>"
        "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='v' direction='out'/></method>"
        "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
        "</interface></node>";

    // Broadcasts SettingChanged from the portal's object path with no destination, so every
    // subscriber on the bus receives it. The value is wrapped once, as a signal carries it. The
    // signal does not change `scheme`, so a later Read still answers the old value.
    void emit(const char* ns, const char* key, guint32 value) {
        g_dbus_connection_emit_signal(conn, nullptr, "/org/freedesktop/portal/desktop",
                                      "org.freedesktop.portal.Settings", "SettingChanged",
                                      g_variant_new("(ssv)", ns, key, g_variant_new_uint32(value)), nullptr);
    }
};

// Handles every method call on the registered object. Only appearance/color-scheme is answered;
// any other namespace or key gets a NotFound D-Bus error. The reply's "v" holds a further variant,
// so the reader sees "<<uint32 n>>".
void on_fake_method(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                    GDBusMethodInvocation* inv, gpointer data) {
    auto* p = static_cast<FakePortal*>(data);
    const char* ns = nullptr;
    const char* key = nullptr;
    // "&s" borrows the strings from params instead of copying them; they stay valid while params
    // lives, which covers this call.
    g_variant_get(params, "(&s&s)", &ns, &key);
    if (g_strcmp0(ns, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0) {
        g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.portal.Error.NotFound", "no such setting");
        return;
    }
    g_dbus_method_invocation_return_value(inv,
                                          g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(p->scheme))));
}

// Only method calls are handled; the getter and setter are null because the interface has no
// properties.
const GDBusInterfaceVTable kFakeVtable = {on_fake_method, nullptr, nullptr, {}};

TEST(PortalScheme, ReadsAtStartAndFollowsOnlyItsOwnSetting) {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    FakePortal fake;
    // Makes a separate bus connection. MESSAGE_BUS_CONNECTION makes it register with the bus and
    // get a unique name, which it needs to own the portal's well-known name and serve Read to the
    // code under test.
    fake.conn =
        g_dbus_connection_new_for_address_sync(address,
                                               GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr);
    if (!fake.conn) GTEST_SKIP() << "the session bus is not reachable";
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(FakePortal::kXml, nullptr);
    ASSERT_NE(node, nullptr);
    guint reg = g_dbus_connection_register_object(fake.conn, "/org/freedesktop/portal/desktop", node->interfaces[0],
                                                  &kFakeVtable, &fake, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    ASSERT_NE(reg, 0u);
    // DO_NOT_QUEUE makes the request fail at once if the name is already owned. `owned` then stays
    // false and the assertion below reports it. No name-lost handler is given.
    guint owner = g_bus_own_name_on_connection(
        fake.conn, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const char*, gpointer d) { static_cast<FakePortal*>(d)->owned = true; }, nullptr, &fake,
        nullptr);

    std::vector<std::optional<bool>> seen;
    // Iterates the default main context without blocking until n values are seen or 20 seconds
    // pass. A timeout is left to the following assertion to report as a mismatch.
    auto wait_for = [&](std::size_t n) {
        gint64 deadline = g_get_monotonic_time() + 20 * G_TIME_SPAN_SECOND;
        while (seen.size() < n && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
    };
    {
        gint64 deadline = g_get_monotonic_time() + 20 * G_TIME_SPAN_SECOND;
        while (!fake.owned && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
    }
    ASSERT_TRUE(fake.owned) << "another portal owns the name on this bus";

    // Expected order: one reading at start (Read answers 1, so true), then one report for each
    // SettingChanged of appearance/color-scheme only.
    shell::portal::follow([&](std::optional<bool> dark) { seen.push_back(dark); });
    wait_for(1);
    ASSERT_EQ(seen, (std::vector<std::optional<bool>>{true}));

    // Other settings pass by; the bus keeps the order, so had they been taken
    // they would show before the colour scheme's own change.
    fake.emit("org.freedesktop.appearance", "accent-color", 2);
    // The right key in another namespace must be ignored as well.
    fake.emit("org.gnome.desktop.interface", "color-scheme", 2);
    fake.emit("org.freedesktop.appearance", "color-scheme", 2);
    // 0 is reported as no preference, so the third value seen is nullopt.
    fake.emit("org.freedesktop.appearance", "color-scheme", 0);
    wait_for(3);
    EXPECT_EQ(seen, (std::vector<std::optional<bool>>{true, false, std::nullopt}));

    // Teardown: releases the name, removes the object, then closes and frees the connection.
    g_bus_unown_name(owner);
    g_dbus_connection_unregister_object(fake.conn, reg);
    g_dbus_connection_close_sync(fake.conn, nullptr, nullptr);
    g_object_unref(fake.conn);
}

}  // namespace

}  // namespace orvex::shell
