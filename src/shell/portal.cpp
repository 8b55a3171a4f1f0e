#include "portal.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string_view>
#include <utility>

namespace orvex::shell::portal {
namespace {

constexpr const char* kName = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// Lives until the process ends once the bus is there, as does its reference to
// the connection.
struct Follower {
    std::function<void(std::optional<bool>)> on_scheme;
};

void on_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer data) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ssv)"))) return;
    const char* ns = nullptr;
    const char* key = nullptr;
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(params, "(&s&sv)", &ns, &key, &value);
    if (std::string_view(ns) == kNamespace && std::string_view(key) == kKey)
        static_cast<Follower*>(data)->on_scheme(prefer_dark(value));
}

void on_read(GObject* source, GAsyncResult* res, gpointer data) {
    // No portal, an old one without the key, or a bus that went away: the
    // desktop simply has no say.
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
    if (!reply) return;
    g_autoptr(GVariant) value = g_variant_get_child_value(reply, 0);
    static_cast<Follower*>(data)->on_scheme(prefer_dark(value));
}

void on_bus(GObject*, GAsyncResult* res, gpointer data) {
    auto* f = static_cast<Follower*>(data);
    // Kept: the shared connection closes with its last reference, and the
    // subscription with it.
    GDBusConnection* conn = g_bus_get_finish(res, nullptr);
    if (!conn) {
        delete f;
        return;
    }
    // Subscribed before the read, so a change in between is not lost; the bus
    // keeps the portal's reply and signals in order.
    g_dbus_connection_signal_subscribe(conn, kName, kInterface, "SettingChanged", kPath, kNamespace,
                                       G_DBUS_SIGNAL_FLAGS_NONE, on_changed, f, nullptr);
    // Read rather than ReadOne: every portal version has it.
    g_dbus_connection_call(conn, kName, kPath, kInterface, "Read", g_variant_new("(ss)", kNamespace, kKey),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_read, f);
}

}  // namespace

std::optional<bool> prefer_dark(GVariant* value) {
    if (!value) return std::nullopt;
    // Read wraps the value once more than ReadOne and the signal do.
    g_autoptr(GVariant) v = g_variant_ref(value);
    while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        g_autoptr(GVariant) outer = g_steal_pointer(&v);
        v = g_variant_get_variant(outer);
    }
    std::optional<bool> dark;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
        switch (g_variant_get_uint32(v)) {
            case 1: dark = true; break;
            case 2: dark = false; break;
            default: break;
        }
    }
    return dark;
}

void follow(std::function<void(std::optional<bool>)> on_scheme) {
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new Follower{std::move(on_scheme)});
}

void follow_color_scheme() {
    follow([](std::optional<bool> dark) {
        GtkSettings* settings = gtk_settings_get_default();
        if (!settings) return;
        if (dark)
            g_object_set(settings, "gtk-application-prefer-dark-theme", static_cast<gboolean>(*dark), nullptr);
        else
            gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    });
}

}  // namespace orvex::shell::portal
