#!/usr/bin/env python3
"""The desktop's colour scheme reaches the page: a stand-in settings portal on the
test's private session bus answers Read/ReadOne and sends SettingChanged; the page's
prefers-color-scheme must follow live, and "Follow system" paints the desktop's
scheme when the page loads. Run under a display
and a private session bus, with the system python (GObject bindings):
    xvfb-run -a dbus-run-session -- /usr/bin/python3 portal_e2e.py PROGRAM
"""
import os, sys, threading

from gi.repository import Gio, GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "e2e"))
from harness import DataFolders, Launcher  # noqa: E402
from webdriver import WebDriverError  # noqa: E402

PROG = os.path.abspath(sys.argv[1])
failures = []


def check(name, got, want):
    ok = got == want
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": got {got!r}, want {want!r}"), flush=True)
    if not ok:
        failures.append(name)


# --- the stand-in portal ---------------------------------------------------------

XML = """<node><interface name='org.freedesktop.portal.Settings'>
  <method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/></method>
  <method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/></method>
  <signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>
</interface></node>"""
PATH, IFACE = "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings"
portal = {"color-scheme": 0}
ctx = GLib.MainContext.new()
loop = GLib.MainLoop.new(ctx, False)
conn = None


def on_call(c, sender, path, iface, method, params, inv):
    ns, key = params.unpack()
    if (ns, key) != ("org.freedesktop.appearance", "color-scheme"):
        inv.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
        return
    value = GLib.Variant("u", portal["color-scheme"])
    # Read wraps the value in one more variant than ReadOne, as the real portal does.
    inv.return_value(GLib.Variant("(v)", (GLib.Variant("v", value) if method == "Read" else value,)))


def serve(ready):
    global conn
    ctx.push_thread_default()
    conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object(PATH, node.interfaces[0], on_call, None, None)
    Gio.bus_own_name_on_connection(conn, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *a: ready.set(), lambda *a: (print("portal name not acquired"), os._exit(1)))
    loop.run()


def set_scheme(value, namespace="org.freedesktop.appearance", key="color-scheme"):
    def emit():
        if (namespace, key) == ("org.freedesktop.appearance", "color-scheme"):
            portal["color-scheme"] = value
        conn.emit_signal(None, PATH, IFACE, "SettingChanged",
                         GLib.Variant("(ssv)", (namespace, key, GLib.Variant("u", value))))
        return False
    ctx.invoke_full(GLib.PRIORITY_DEFAULT, emit)


ready = threading.Event()
threading.Thread(target=serve, args=(ready,), daemon=True).start()
if not ready.wait(20):
    print("the stand-in portal did not start")
    sys.exit(1)

# --- the launcher through WebKitWebDriver -------------------------------------------

# Resolves once the media query says `want` (at once, or on its change event); the
# driver's script timeout fails the check when it never does.
AWAIT_DARK = """const [want, done] = arguments;
const q = matchMedia('(prefers-color-scheme: dark)');
if (q.matches === want) done(q.matches);
else q.addEventListener('change', function f() { if (q.matches === want) { q.removeEventListener('change', f); done(q.matches); } });"""


def dark(launcher, want):
    try:
        return launcher.session.execute_async(AWAIT_DARK, want)
    except WebDriverError as e:
        return str(e)


def painted_after_reload(launcher):
    """The theme the page paints when it loads with "Follow system" chosen."""
    launcher.js("""localStorage.setItem('orvex-launcher.theme', 'system');
        localStorage.setItem('orvex-launcher.theme-follows-game', '0');""")
    launcher.session.refresh()
    launcher.wait_until_loaded()
    return launcher.js("return document.documentElement.getAttribute('data-theme')")


folders = DataFolders()
# The user's own GTK setting, which "no preference" must leave in force.
GTK_INI = folders.path("config", "gtk-3.0", "settings.ini")
os.makedirs(os.path.dirname(GTK_INI))
try:
    # The desktop prefers dark at start; the user's GTK setting is light.
    portal["color-scheme"] = 1
    with Launcher(PROG, folders) as launcher:
        check("dark at start", dark(launcher, True), True)
        check("page paints dark", painted_after_reload(launcher), "dark")
        # A change of another setting, then the switch to light: only the latter
        # counts, and the bus keeps the order.
        set_scheme(1, key="accent-color")
        set_scheme(1, namespace="org.gnome.desktop.interface")
        set_scheme(2)
        check("switch to light", dark(launcher, False), False)
        check("page paints light", painted_after_reload(launcher), "light")
        set_scheme(1)
        check("switch to dark", dark(launcher, True), True)
        set_scheme(0)
        check("no preference gives back the user's light", dark(launcher, False), False)

    # The user's GTK setting is dark and the desktop has no preference: it stays
    # dark, and comes back after the desktop asked for light.
    with open(GTK_INI, "w") as f:
        f.write("[Settings]\ngtk-application-prefer-dark-theme=true\n")
    portal["color-scheme"] = 0
    with Launcher(PROG, folders) as launcher:
        check("user's dark kept", dark(launcher, True), True)
        set_scheme(2)
        check("desktop's light wins", dark(launcher, False), False)
        set_scheme(0)
        check("user's dark comes back", dark(launcher, True), True)
finally:
    folders.remove()

print(f"{len(failures)} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
