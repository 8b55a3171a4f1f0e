#!/usr/bin/env python3
"""Files dragged onto the window reach the page as drag-enter / drag-leave /
drag-drop events. A small GTK window offers two file URIs; xdotool moves the
pointer. Run under a display without a window manager and a session bus:
    xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- python3 drop_e2e.py PROGRAM
"""
import json, os, socket, subprocess, sys, tempfile, threading, time, urllib.request

import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

PROG = os.path.abspath(sys.argv[1])
with socket.socket() as sock:
    sock.bind(("127.0.0.1", 0))
    PORT = sock.getsockname()[1]
home = tempfile.mkdtemp(prefix="orvex-drop-e2e-")
env = dict(os.environ, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache", XDG_CONFIG_HOME=home + "/config")
driver = subprocess.Popen(["WebKitWebDriver", f"--port={PORT}"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def req(method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    r = urllib.request.Request(f"http://127.0.0.1:{PORT}{path}", data=data, method=method,
                               headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(r, timeout=60) as f:
        return json.load(f)


# The drag source: bottom left, outside the launcher's centred 1280x800 window.
source = Gtk.Window()
source.set_default_size(60, 30)
source.move(0, 860)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag"))
source.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
box.connect("drag-data-get", lambda w, ctx, sel, info, t: sel.set_uris(["file:///tmp/a%20b.nds", "file:///tmp/c.bw"]))
source.show_all()

results = {}


def drag(path, release_at_source):
    def x(*a):
        subprocess.run(["xdotool", *map(str, a)], check=True)
    x("mousemove", 20, 875)
    x("mousedown", 1)
    for p in path:
        x("mousemove", *p)
        time.sleep(0.3)
    if release_at_source:
        for p in [(200, 880), (20, 875)]:
            x("mousemove", *p)
            time.sleep(0.3)
    x("mouseup", 1)
    time.sleep(0.5)


def work():
    try:
        for _ in range(100):
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{PORT}/status")
                break
            except Exception:
                time.sleep(0.1)
        sid = req("POST", "/session", {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": PROG, "args": ["--automation"]}}}})["value"]["sessionId"]

        def js(script):
            return req("POST", f"/session/{sid}/execute/async", {"script": script, "args": []})["value"]
        # Handlers from 9100 up are the test's; the page keeps its own receiver.
        js("""const d = arguments[0]; window.__drops = [];
          let page = window.__orvexEvent;
          const mine = (h, e) => { if (h >= 9100) window.__drops.push([e.event, e.payload]); else if (page) page(h, e); };
          Object.defineProperty(window, '__orvexEvent', {configurable: true, get: () => mine, set: (f) => { page = f; }});
          const post = (cmd, args) => window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({cmd, args}));
          Promise.all(['drag-enter', 'drag-leave', 'drag-drop'].map((ev, i) =>
            post('plugin:event|listen', {event: ev, target: {kind: 'Any'}, handler: 9100 + i}))).then(() => d());""")
        time.sleep(0.5)
        over = [(30, 870), (200, 700), (400, 400), (500, 420)]
        drag(over, release_at_source=True)
        # Under load the events may trail the pointer: wait for both (or 10 s).
        take = """const d = arguments[0]; const t0 = Date.now();
          (function poll() { if (window.__drops.length >= 2 || Date.now() - t0 > 10000) d(window.__drops.splice(0));
                             else setTimeout(poll, 50); })();"""
        results["leave"] = js(take)
        drag(over, release_at_source=False)
        results["drop"] = js(take)
        req("DELETE", f"/session/{sid}")
    except Exception as e:  # reported below
        results["error"] = repr(e)
    finally:
        GLib.idle_add(Gtk.main_quit)


threading.Thread(target=work, daemon=True).start()
Gtk.main()
driver.terminate()
driver.wait()

paths = ["/tmp/a b.nds", "/tmp/c.bw"]
failures = 0
def check(name, ok, got):
    global failures
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": {got!r}"), flush=True)
    failures += 0 if ok else 1

check("no error", "error" not in results, results.get("error"))
leave = results.get("leave", [])
check("drag over and away: enter then leave",
      [e[0] for e in leave] == ["drag-enter", "drag-leave"] and leave[0][1]["paths"] == paths and leave[1][1] is None, leave)
drop = results.get("drop", [])
check("drag and drop: enter then drop with the paths",
      [e[0] for e in drop] == ["drag-enter", "drag-drop"] and drop[1][1]["paths"] == paths, drop)
# The window's top left is at (60, 50); the drop point (500, 420) is (440, 370) in the view.
check("drop position in view coordinates",
      len(drop) == 2 and drop[1][1]["position"] == {"x": 440, "y": 370}, drop)
sys.exit(1 if failures else 0)
