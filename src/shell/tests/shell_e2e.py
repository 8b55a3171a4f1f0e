#!/usr/bin/env python3
"""The shell through WebKitWebDriver: page scheme, policy, command channel, events,
navigation lock, storage and restart. Run under a display and a session bus:
    xvfb-run -a dbus-run-session -- python3 shell_e2e.py PROGRAM
"""
import json, os, signal, socket, subprocess, sys, tempfile, time, urllib.error, urllib.request

PROG = os.path.abspath(sys.argv[1])
failures = []


def check(name, got, want):
    ok = got == want
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": got {got!r}, want {want!r}"), flush=True)
    if not ok:
        failures.append(name)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


home = tempfile.mkdtemp(prefix="orvex-shell-e2e-")
env = dict(os.environ, XDG_DATA_HOME=home + "/data", XDG_CACHE_HOME=home + "/cache", XDG_CONFIG_HOME=home + "/config")
PORT = free_port()
driver = subprocess.Popen(["WebKitWebDriver", f"--port={PORT}"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def req(method, path, body=None, timeout=60):
    data = json.dumps(body).encode() if body is not None else None
    r = urllib.request.Request(f"http://127.0.0.1:{PORT}{path}", data=data, method=method,
                               headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(r, timeout=timeout) as f:
            return json.load(f)
    except urllib.error.HTTPError as e:
        return json.load(e)


for _ in range(100):
    try:
        urllib.request.urlopen(f"http://127.0.0.1:{PORT}/status")
        break
    except Exception:
        time.sleep(0.1)


def launchers():
    """This test's running launchers (PROG with this test's data folder): pid -> command line."""
    mark = ("XDG_DATA_HOME=" + home + "/data").encode()
    found = {}
    for p in os.listdir("/proc"):
        if p.isdigit():
            try:
                with open(f"/proc/{p}/cmdline", "rb") as f:
                    argv = [a.decode(errors="replace") for a in f.read().split(b"\0")[:-1]]
                with open(f"/proc/{p}/environ", "rb") as f:
                    if mark not in f.read().split(b"\0"):
                        continue
            except OSError:
                continue
            if argv and argv[0] == PROG:
                found[int(p)] = argv
    return found


def new_session():
    s = req("POST", "/session", {"capabilities": {"alwaysMatch": {
        "webkitgtk:browserOptions": {"binary": PROG, "args": ["--automation"]}}}})
    return s["value"]["sessionId"]


def run(sid, script, *args):
    return req("POST", f"/session/{sid}/execute/async", {"script": script, "args": list(args)})["value"]


CALL = """const [cmd, args, done] = arguments;
window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({cmd, args}))
  .then(t => done({ok: t}), e => done({err: String(e.message)}));"""


def call(sid, cmd, args=None):
    return run(sid, CALL, cmd, args if args is not None else {})


try:
    sid = new_session()
    check("page address", req("GET", f"/session/{sid}/url")["value"], "app://localhost/index.html")
    check("window size", run(sid, "arguments[0]([innerWidth, innerHeight])"), [1280, 800])
    # centred on the screen (no window manager under Xvfb), never smaller than 640x480
    sw, sh = run(sid, "arguments[0]([screen.width, screen.height])")
    x, y = (sw - 1280) // 2, (sh - 800) // 2
    check("window centred", req("GET", f"/session/{sid}/window/rect")["value"],
          {"x": x, "y": y, "width": 1280, "height": 800})
    check("minimum size", req("POST", f"/session/{sid}/window/rect", {"width": 300, "height": 200})["value"],
          {"x": x, "y": y, "width": 640, "height": 480})
    check("resizable", req("POST", f"/session/{sid}/window/rect", {"width": 1000, "height": 700})["value"],
          {"x": x, "y": y, "width": 1000, "height": 700})

    check("unknown command", call(sid, "no_such_command"), {"err": "Command no_such_command not found"})
    for key in ["plugin:window|set_title", "plugin:dialog|save", "plugin:dialog|message", "plugin:process|exit",
                "plugin:Dialog|open", "plugin:deep-link|register"]:
        check("refused " + key, call(sid, key), {"err": f"Command {key} not allowed by ACL"})
    # (The updater's own cases are in tests/e2e; this one needs no network.)
    check("updater", call(sid, "plugin:updater|install", {"rid": 7}), {"err": "The update has not been downloaded."})
    check("updater arguments", call(sid, "plugin:updater|download_and_install", {"rid": 7}),
          {"err": "invalid args `onEvent`: missing"})
    check("window title", call(sid, "plugin:window|title"), {"ok": '"orvex launcher"'})
    check("app version", call(sid, "plugin:app|version"), {"ok": '"0.2.9"'})
    check("bad message", run(sid, """const d = arguments[0];
        window.webkit.messageHandlers.ipc.postMessage('{"args": {}}').then(t => d('ok'), e => d(e.message));"""),
          "invalid message: no command name")
    ov = call(sid, "overview")
    check("launcher command answered", json.loads(ov.get("ok", "{}")).get("launcherVersion"), "0.2.9")

    # Handlers from 9000 up are the test's; the page's own receiver keeps working
    # even when the page installs it again later.
    HOOK = """if (!window.__e2eHook) {
        window.__e2eHook = true; window.__e2eSeen = [];
        let page = window.__orvexEvent;
        const mine = (h, e) => { if (h >= 9000) window.__e2eSeen.push([h, e]); else if (page) page(h, e); };
        Object.defineProperty(window, '__orvexEvent', {configurable: true, get: () => mine, set: (f) => { page = f; }});
      }
      const post = (cmd, args) => window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({cmd, args}));
      const seen = (h) => window.__e2eSeen.filter(x => x[0] === h).map(x => x[1]);
      """
    check("event delivered", run(sid, HOOK + """const done = arguments[0];
        post('plugin:event|listen', {event: 'e2e-ping', target: {kind: 'Any'}, handler: 9001})
          .then(() => post('plugin:event|emit', {event: 'e2e-ping', payload: {a: [1, 'x']}}))
          .then(() => setTimeout(() => done(seen(9001).map(e => [e.event, e.payload, typeof e.id])), 200));"""),
          [["e2e-ping", {"a": [1, "x"]}, "number"]])
    check("unlisten stops delivery", run(sid, HOOK + """const done = arguments[0];
        post('plugin:event|listen', {event: 'e2e-pong', target: {kind: 'Any'}, handler: 9002})
          .then(id => post('plugin:event|unlisten', {event: 'e2e-pong', eventId: JSON.parse(id)}))
          .then(() => post('plugin:event|emit', {event: 'e2e-pong', payload: 1}))
          .then(() => setTimeout(() => done(seen(9002).length), 300));"""), 0)

    check("document policy", run(sid, """const d = arguments[0];
        fetch('/index.html').then(r => d([r.headers.get('content-type'),
          /script-src 'self' 'sha256-[^ ']+=*' 'sha256-/.test(r.headers.get('content-security-policy') || '')]));"""),
          ["text/html", True])
    check("view address gets the document", run(sid, """const d = arguments[0];
        fetch('/settings').then(r => r.text()).then(t => d(t.toLowerCase().startsWith('<!doctype html')));"""), True)
    check("script without policy", run(sid, """const d = arguments[0];
        fetch('/theme-boot.js').then(r => d([r.headers.get('content-type'), r.headers.get('content-security-policy')]));"""),
          ["text/javascript", None])
    check("inline script blocked", run(sid, """const d = arguments[0]; const s = document.createElement('script');
        s.textContent = 'window.e2eInline = 1'; document.body.appendChild(s);
        setTimeout(() => d(window.e2eInline === 1), 100);"""), False)
    check("eval blocked", run(sid, "const d = arguments[0]; try { eval('1'); d('ran'); } catch (e) { d('blocked'); }"), "blocked")
    check("other origins blocked", run(sid, """const d = arguments[0];
        fetch('https://example.com/').then(() => d('loaded'), () => d('blocked'));"""), "blocked")
    check("no new windows", run(sid, "arguments[0](String(window.open('app://localhost/index.html')))"), "null")
    check("navigation refused", run(sid, """const d = arguments[0]; location.href = 'https://example.com/';
        setTimeout(() => d(location.href), 500);"""), "app://localhost/index.html")
    check("dialog does not block", run(sid, """const d = arguments[0];
        const post = (cmd, args) => window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({cmd, args}));
        post('plugin:dialog|open', {options: {title: 'e2e', filters: [{name: 'DS', extensions: ['nds']}]}}).then(() => d('dialog'));
        post('plugin:app|name').then(v => d(JSON.parse(v)));"""), "orvex launcher")

    run(sid, "localStorage.setItem('orvex-launcher.e2e', 'kept'); arguments[0]()")
    req("DELETE", f"/session/{sid}")
    sid = new_session()
    check("local storage survives a restart", run(sid, "arguments[0](localStorage.getItem('orvex-launcher.e2e'))"), "kept")

    # The restart ends this launcher and starts a new one with the same arguments.
    before = launchers()
    try:
        req("POST", f"/session/{sid}/execute/async",
            {"script": "window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({cmd: 'plugin:process|restart', args: {}}))",
             "args": []}, timeout=5)
    except Exception:
        pass  # the session ends with the old launcher
    deadline = time.time() + 10
    while time.time() < deadline and (set(launchers()) & set(before) or not launchers()):
        time.sleep(0.2)
    after = launchers()
    check("restart replaces the launcher", (len(before), len(after), bool(set(after) & set(before))), (1, 1, False))
    check("restart keeps the arguments", [a[1:] for a in after.values()], [["--automation"]])
    for pid in after:
        os.kill(pid, signal.SIGTERM)
finally:
    driver.terminate()
    driver.wait()

print(f"{len(failures)} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
