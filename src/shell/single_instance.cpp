/*
 * Keeps one launcher per session bus. claim registers an object with an ExecuteCallback method,
 * then requests the name IDENTIFIER.SingleInstance without queueing, and spins the default main
 * context until the bus answers. The winner stores its Service in g_service and receives later
 * launches' arguments and working directory through on_method. A loser withdraws, calls
 * ExecuteCallback on the owner and reports forwarded. release gives the name back and closes the
 * connection; without a session bus, claim reports alone.
 */
#include "single_instance.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <climits>
#include <memory>

#include "orvex/text.hpp"

namespace orvex::shell::single_instance {
namespace {

constexpr const char* kInterface = "org.SingleInstance.DBus";
constexpr const char* kXml =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' name='args' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";

struct Service {
    GDBusConnection* conn = nullptr;
    std::string name;
    guint registration = 0;
    guint owner = 0;
    Callback on_second;
    // The name callbacks change state only while it is waiting, so a later loss of the name after
    // acquisition leaves it acquired.
    enum class State { waiting, acquired, lost } state = State::waiting;
};

Service* g_service = nullptr;

// "/org/dunel/orvex/launcher/SingleInstance" for "org.dunel.orvex.launcher".
std::string object_path(const std::string& identifier) {
    std::string p = "/";
    // '.' becomes '/' and '-' becomes '_', so "a.b-c" gives "/a/b_c/SingleInstance".
    for (char c : identifier) p += (c == '.' || c == '-') ? (c == '.' ? '/' : '_') : c;
    return p + "/SingleInstance";
}

void on_method(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant* params,
               GDBusMethodInvocation* inv, gpointer data) {
    auto* s = static_cast<Service*>(data);
    if (g_strcmp0(method, "ExecuteCallback") != 0) {
        g_dbus_method_invocation_return_error(inv, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
        return;
    }
    g_autoptr(GVariant) args = nullptr;
    const char* cwd = nullptr;
    // "@as" keeps the list as a GVariant, and "&s" borrows cwd from params, which outlives this
    // call.
    g_variant_get(params, "(@as&s)", &args, &cwd);
    std::vector<std::string> argv;
    gsize n = 0;
    // The returned array points into args; g_autofree frees only the array, and the strings are
    // copied into argv above.
    g_autofree const char** items = g_variant_get_strv(args, &n);
    for (gsize i = 0; i < n; ++i) argv.emplace_back(items[i]);
    std::string dir = cwd ? cwd : "";
    // The reply goes out before the callback runs, so the second launch is released without
    // waiting for the callback to finish.
    g_dbus_method_invocation_return_value(inv, nullptr);
    if (s->on_second) s->on_second(argv, dir);
}

const GDBusInterfaceVTable kVtable = {on_method, nullptr, nullptr, {}};

std::string take_error(GError* error) {
    g_autoptr(GError) e = error;
    return e ? e->message : "unknown error";
}

}  // namespace

std::expected<Outcome, std::string> claim(const std::string& identifier, const std::vector<std::string>& argv,
                                          Callback on_second) {
    g_autoptr(GError) err = nullptr;
    g_autoptr(GDBusConnection) conn = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    // No session bus is no error: the launcher simply runs without the check.
    if (!conn) return Outcome::alone;
    auto s = std::make_unique<Service>();
    s->name = identifier + ".SingleInstance";
    s->on_second = std::move(on_second);
    const std::string path = object_path(identifier);

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, &err);
    if (!node) return std::unexpected(take_error(g_steal_pointer(&err)));
    GDBusInterfaceInfo* iface = g_dbus_node_info_lookup_interface(node, kInterface);
    // The object first, so a later launch never finds the name without it.
    s->registration = g_dbus_connection_register_object(conn, path.c_str(), iface, &kVtable, s.get(), nullptr, &err);
    g_dbus_node_info_unref(node);
    if (!s->registration) return std::unexpected(take_error(g_steal_pointer(&err)));
    // Without queueing, an existing owner makes the bus report the name as lost at once instead of
    // putting this process in line.
    s->owner = g_bus_own_name_on_connection(
        conn, s->name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
        [](GDBusConnection*, const char*, gpointer d) {
            auto* sv = static_cast<Service*>(d);
            if (sv->state == Service::State::waiting) sv->state = Service::State::acquired;
        },
        [](GDBusConnection*, const char*, gpointer d) {
            auto* sv = static_cast<Service*>(d);
            if (sv->state == Service::State::waiting) sv->state = Service::State::lost;
        },
        s.get(), nullptr);
    while (s->state == Service::State::waiting) g_main_context_iteration(nullptr, TRUE);

    if (s->state == Service::State::acquired) {
        s->conn = g_steal_pointer(&conn);
        g_service = s.release();  // serves until the process ends
        return Outcome::first;
    }

    // Another launcher owns the name: hand our command line over.
    g_bus_unown_name(s->owner);
    g_dbus_connection_unregister_object(conn, s->registration);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    // The bus carries UTF-8 only; a text that is not cannot be an invite link anyway.
    for (const auto& a : argv) g_variant_builder_add(&b, "s", text::utf8_lossy(a).c_str());
    char cwd_buf[PATH_MAX];
    // If getcwd fails, for example on a path longer than PATH_MAX, an empty directory is sent.
    std::string cwd = getcwd(cwd_buf, sizeof cwd_buf) ? text::utf8_lossy(cwd_buf) : "";
    // The running launcher answers from its UI thread, which a long command (a big
    // profile copy) can keep busy for a while: wait generously before giving up.
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(conn, s->name.c_str(), path.c_str(), kInterface,
                                                            "ExecuteCallback", g_variant_new("(ass)", &b, cwd.c_str()),
                                                            nullptr, G_DBUS_CALL_FLAGS_NONE, 120000, nullptr, &err);
    if (!reply) return std::unexpected(take_error(g_steal_pointer(&err)));
    return Outcome::forwarded;
}

void release() {
    Service* s = g_service;
    // Does nothing when claim did not acquire the name, or on a second call, because g_service is
    // reset just below.
    if (!s) return;
    g_service = nullptr;
    // Released synchronously, so the next process finds the name free.
    g_autoptr(GVariant) r = g_dbus_connection_call_sync(
        s->conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", s->name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    g_dbus_connection_close_sync(s->conn, nullptr, nullptr);
}

}  // namespace orvex::shell::single_instance
