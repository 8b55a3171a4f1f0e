"""End-to-end cases for what the desktop sends the shell: files dragged onto the
window, and the colour scheme of the settings portal. Both play the desktop's
part with GObject bindings, so CTest runs them with the system python."""

import os
import subprocess
import threading
import time

from harness import DataFolders, Launcher, check, check_equal, listen
from webdriver import WebDriverError

try:
    from gi.repository import Gio, GLib
except ImportError:  # another python runs the other cases; these ones say what they miss
    Gio = GLib = None


def need_bindings():
    check(GLib is not None, "this case needs a python with GObject bindings (python3-gi): run it with /usr/bin/python3")


# ---- files dropped on the window

# Gives the drag events that came, as [event, payload], once two are in (or after 10 s:
# under load the events may trail the pointer).
TAKE_DRAG_EVENTS = """const d = arguments[0]; const t0 = Date.now();
(function poll() {
  if (window.__e2eArrived.length >= 2 || Date.now() - t0 > 10000)
    d(window.__e2eArrived.splice(0).map(([h, e]) => [e.event, e.payload]));
  else setTimeout(poll, 50);
})();"""


def xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def drag(start, path, back):
    """Presses at start, moves along path and, with back, returns along it before letting go."""
    xdotool("mousemove", *start)
    xdotool("mousedown", 1)
    for p in path + back:
        xdotool("mousemove", *p)
        time.sleep(0.3)
    xdotool("mouseup", 1)
    time.sleep(0.5)


def shell_file_drop(binary):
    """Files dragged onto the window reach the page as drag-enter / drag-leave / drag-drop events.
    A small GTK window offers two file URIs; xdotool moves the pointer."""
    need_bindings()
    import gi
    gi.require_version("Gtk", "3.0")
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk, Gtk

    # The drag source: at the screen's bottom left, outside the launcher's centred window.
    bottom = Gdk.Display.get_default().get_monitor(0).get_geometry().height
    source = Gtk.Window()
    source.set_default_size(60, 30)
    source.move(0, bottom - 40)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag"))
    source.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                        Gdk.DragAction.COPY)
    box.connect("drag-data-get", lambda w, ctx, sel, info, t: sel.set_uris(["file:///tmp/a%20b.nds", "file:///tmp/c.bw"]))
    source.show_all()

    results = {}

    def work():
        try:
            folders = DataFolders()
            with Launcher(binary, folders) as app:
                listen(app, {9100: "drag-enter", 9101: "drag-leave", 9102: "drag-drop"})
                time.sleep(0.5)
                # Over the window from the source; the drop point is (440, 370) in the view.
                rect = app.session.window_rect()
                start = (20, bottom - 25)
                over = [(30, bottom - 30)] + [(rect["x"] + dx, rect["y"] + dy)
                                              for dx, dy in ((140, 650), (340, 350), (440, 370))]
                drag(start, over, back=[(200, bottom - 20), start])
                results["leave"] = app.session.execute_async(TAKE_DRAG_EVENTS)
                drag(start, over, back=[])
                results["drop"] = app.session.execute_async(TAKE_DRAG_EVENTS)
            folders.remove()
        except BaseException as e:  # raised again below, outside GTK's loop
            results["error"] = e
        finally:
            GLib.idle_add(Gtk.main_quit)

    threading.Thread(target=work, daemon=True).start()
    Gtk.main()
    if "error" in results:
        raise results["error"]

    paths = ["/tmp/a b.nds", "/tmp/c.bw"]
    leave = results["leave"]
    check([e[0] for e in leave] == ["drag-enter", "drag-leave"] and leave[0][1]["paths"] == paths
          and leave[1][1] is None, f"drag over and away: enter then leave: {leave!r}")
    drop = results["drop"]
    check([e[0] for e in drop] == ["drag-enter", "drag-drop"] and drop[1][1]["paths"] == paths,
          f"drag and drop: enter then drop with the paths: {drop!r}")
    check(len(drop) == 2 and drop[1][1]["position"] == {"x": 440, "y": 370},
          f"drop position in view coordinates: {drop!r}")


# ---- the desktop's colour scheme

PORTAL_XML = """<node><interface name='org.freedesktop.portal.Settings'>
  <method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/></method>
  <method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/></method>
  <signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>
</interface></node>"""
PORTAL_PATH, PORTAL_IFACE = "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings"
APPEARANCE = ("org.freedesktop.appearance", "color-scheme")


class StandInPortal:
    """The settings portal on the test's session bus, served from a thread of its own;
    `scheme` is the colour scheme it answers (0 no preference, 1 dark, 2 light)."""

    def __init__(self, scheme=0):
        self.scheme = scheme
        self.ctx = GLib.MainContext.new()
        self.conn = None
        ready = threading.Event()
        threading.Thread(target=self._serve, args=(ready,), daemon=True).start()
        check(ready.wait(20), "the stand-in portal did not start")

    def _serve(self, ready):
        self.ctx.push_thread_default()
        self.conn = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        node = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML)
        self.conn.register_object(PORTAL_PATH, node.interfaces[0], self._on_call, None, None)
        Gio.bus_own_name_on_connection(self.conn, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                       lambda *a: ready.set(), lambda *a: (print("portal name not acquired"), os._exit(1)))
        GLib.MainLoop.new(self.ctx, False).run()

    def _on_call(self, conn, sender, path, iface, method, params, inv):
        if tuple(params.unpack()) != APPEARANCE:
            inv.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
            return
        value = GLib.Variant("u", self.scheme)
        # Read wraps the value in one more variant than ReadOne, as the real portal does.
        inv.return_value(GLib.Variant("(v)", (GLib.Variant("v", value) if method == "Read" else value,)))

    def set_scheme(self, value, namespace=APPEARANCE[0], key=APPEARANCE[1]):
        """Sends SettingChanged (for the colour scheme, answered from then on)."""
        def emit():
            if (namespace, key) == APPEARANCE:
                self.scheme = value
            self.conn.emit_signal(None, PORTAL_PATH, PORTAL_IFACE, "SettingChanged",
                                  GLib.Variant("(ssv)", (namespace, key, GLib.Variant("u", value))))
            return False
        self.ctx.invoke_full(GLib.PRIORITY_DEFAULT, emit)


# Resolves once the media query says `want` (at once, or on its change event); the
# driver's script timeout fails the check when it never does.
AWAIT_DARK = """const [want, done] = arguments;
const q = matchMedia('(prefers-color-scheme: dark)');
if (q.matches === want) done(q.matches);
else q.addEventListener('change', function f() { if (q.matches === want) { q.removeEventListener('change', f); done(q.matches); } });"""


def dark(app, want):
    try:
        return app.session.execute_async(AWAIT_DARK, want)
    except WebDriverError as e:
        return str(e)


def painted_after_reload(app):
    """The theme the page paints when it loads with "Follow system" chosen."""
    # The page being left may still save its game theme over these keys (a refresh
    # answered late), and WebKit hands storage writes on in its own time: write
    # until a reloaded page reads both back.
    for _ in range(5):
        app.js("""localStorage.setItem('orvex-launcher.theme', 'system');
            localStorage.setItem('orvex-launcher.theme-follows-game', '0');""")
        time.sleep(0.2)
        app.session.refresh()
        app.wait_until_loaded()
        if app.js("return [localStorage.getItem('orvex-launcher.theme'),"
                  " localStorage.getItem('orvex-launcher.theme-follows-game')]") == ["system", "0"]:
            break
    return app.js("return document.documentElement.getAttribute('data-theme')")


def shell_colour_scheme(binary):
    """The page's prefers-color-scheme follows the settings portal live, and "Follow
    system" paints the desktop's scheme when the page loads."""
    need_bindings()
    folders = DataFolders()
    # The user's own GTK setting, which "no preference" must leave in force.
    gtk_ini = folders.path("config", "gtk-3.0", "settings.ini")
    os.makedirs(os.path.dirname(gtk_ini))
    # The desktop prefers dark at start; the user's GTK setting is light.
    portal = StandInPortal(scheme=1)
    with Launcher(binary, folders) as app:
        check_equal(dark(app, True), True, "dark at start")
        check_equal(painted_after_reload(app), "dark", "page paints dark")
        # A change of another setting, then the switch to light: only the latter
        # counts, and the bus keeps the order.
        portal.set_scheme(1, key="accent-color")
        portal.set_scheme(1, namespace="org.gnome.desktop.interface")
        portal.set_scheme(2)
        check_equal(dark(app, False), False, "switch to light")
        check_equal(painted_after_reload(app), "light", "page paints light")
        portal.set_scheme(1)
        check_equal(dark(app, True), True, "switch to dark")
        portal.set_scheme(0)
        check_equal(dark(app, False), False, "no preference gives back the user's light")

    # The user's GTK setting is dark and the desktop has no preference: it stays
    # dark, and comes back after the desktop asked for light.
    with open(gtk_ini, "w") as f:
        f.write("[Settings]\ngtk-application-prefer-dark-theme=true\n")
    portal.scheme = 0
    with Launcher(binary, folders) as app:
        check_equal(dark(app, True), True, "user's dark kept")
        portal.set_scheme(2)
        check_equal(dark(app, False), False, "desktop's light wins")
        portal.set_scheme(0)
        check_equal(dark(app, True), True, "user's dark comes back")
    folders.remove()


# case name -> (function, needs WebKitWebDriver)
CASES = {
    "shell_file_drop": (shell_file_drop, True),
    "shell_colour_scheme": (shell_colour_scheme, True),
}
