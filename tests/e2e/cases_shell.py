"""End-to-end cases for the shell as the page sees it: the window, the page
scheme and its policy, the command channel and its refusals, events, the
navigation lock, storage and the restart."""

import os
import signal

from harness import DataFolders, Launcher, TestFailure, check_equal, events_of, launcher_pids, listen, wait_for
from webdriver import WebDriverError

def call(app, cmd, args=None):
    """{"ok": answer} or {"err": message}."""
    kind, value = app.ipc(cmd, args)
    return {kind: value}


def window(app):
    """The window: its size, place and limits."""
    check_equal(app.session.url(), "app://localhost/index.html", "page address")
    check_equal(app.js("return [innerWidth, innerHeight]"), [1280, 800], "window size")
    # centred on the screen (no window manager under Xvfb), never smaller than 640x480
    sw, sh = app.js("return [screen.width, screen.height]")
    x, y = (sw - 1280) // 2, (sh - 800) // 2
    check_equal(app.session.window_rect(), {"x": x, "y": y, "width": 1280, "height": 800}, "window centred")
    check_equal(app.session.set_window_size(300, 200), {"x": x, "y": y, "width": 640, "height": 480}, "minimum size")
    check_equal(app.session.set_window_size(1000, 700), {"x": x, "y": y, "width": 1000, "height": 700}, "resizable")


def commands(app):
    """The channel's answers: unknown and refused commands, the shell's own and a launcher command."""
    check_equal(call(app, "no_such_command"), {"err": "Command no_such_command not found"}, "unknown command")
    for key in ["plugin:window|set_title", "plugin:dialog|save", "plugin:dialog|message", "plugin:process|exit",
                "plugin:Dialog|open", "plugin:deep-link|register"]:
        check_equal(call(app, key), {"err": f"Command {key} not allowed by ACL"}, "refused " + key)
    # (The updater's own cases are in cases_update.py; this one needs no network.)
    check_equal(call(app, "plugin:updater|install", {"rid": 7}),
                {"err": "No update with that id was offered. Check for updates again."}, "updater")
    check_equal(call(app, "plugin:updater|download_and_install", {"rid": 7}),
                {"err": "invalid args `onEvent`: missing"}, "updater arguments")
    check_equal(call(app, "plugin:window|title"), {"ok": "orvex launcher"}, "window title")
    check_equal(call(app, "plugin:app|version"), {"ok": "0.2.9"}, "app version")
    check_equal(app.session.execute_async("""const d = arguments[0];
        window.webkit.messageHandlers.ipc.postMessage('{"args": {}}').then(t => d('ok'), e => d(e.message));"""),
                "invalid message: no command name", "bad message")
    check_equal(app.ipc_ok("overview").get("launcherVersion"), "0.2.9", "launcher command answered")


def events(app):
    """An emitted event reaches a listener; after unlisten it no longer does."""
    ids = listen(app, {9001: "e2e-ping", 9002: "e2e-pong"})
    app.ipc_ok("plugin:event|emit", {"event": "e2e-ping", "payload": {"a": [1, "x"]}})
    wait_for(lambda: events_of(app, 9001), 10, "the e2e-ping event")
    check_equal(app.js("return window.__e2eEvents[9001].map(e => [e.event, e.payload, typeof e.id])"),
                [["e2e-ping", {"a": [1, "x"]}, "number"]], "event delivered")

    app.ipc_ok("plugin:event|unlisten", {"event": "e2e-pong", "eventId": ids[9002]})
    app.ipc_ok("plugin:event|emit", {"event": "e2e-pong", "payload": 1})
    # Events arrive in the order they were sent: once a later one is in, the
    # one before would be too.
    app.ipc_ok("plugin:event|emit", {"event": "e2e-ping", "payload": 2})
    wait_for(lambda: len(events_of(app, 9001)) == 2, 10, "the second e2e-ping event")
    check_equal(events_of(app, 9002), [], "unlisten stops delivery")


def policy(app):
    """The page scheme's headers, the policy in force, and the navigation lock."""
    run = app.session.execute_async
    check_equal(run("""const d = arguments[0];
        fetch('/index.html').then(r => d([r.headers.get('content-type'),
          /script-src 'self' 'sha256-[^ ']+=*' 'sha256-/.test(r.headers.get('content-security-policy') || '')]));"""),
                ["text/html", True], "document policy")
    check_equal(run("""const d = arguments[0];
        fetch('/settings').then(r => r.text()).then(t => d(t.toLowerCase().startsWith('<!doctype html')));"""),
                True, "view address gets the document")
    for path in ("/theme-boot.js", "/theme%2Dboot.js"):
        check_equal(run("""const [path, d] = arguments;
            fetch(path).then(r => d([r.headers.get('content-type'), r.headers.get('content-security-policy')]));""",
                        path), ["text/javascript", None], f"{path}: script without policy")
    check_equal(run("""const d = arguments[0]; const s = document.createElement('script');
        s.textContent = 'window.e2eInline = 1'; document.body.appendChild(s);
        setTimeout(() => d(window.e2eInline === 1), 100);"""), False, "inline script blocked")
    check_equal(run("const d = arguments[0]; try { eval('1'); d('ran'); } catch (e) { d('blocked'); }"), "blocked",
                "eval blocked")
    check_equal(run("""const d = arguments[0];
        fetch('https://example.com/').then(() => d('loaded'), () => d('blocked'));"""), "blocked",
                "other origins blocked")
    check_equal(app.js("return String(window.open('app://localhost/index.html'))"), "null", "no new windows")
    check_equal(run("""const d = arguments[0]; location.href = 'https://example.com/';
        setTimeout(() => d(location.href), 500);"""), "app://localhost/index.html", "navigation refused")
    check_equal(run("""const d = arguments[0];
        const post = (cmd, args) => window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({cmd, args}));
        post('plugin:dialog|open', {options: {title: 'e2e', filters: [{name: 'DS', extensions: ['nds']}]}}).then(() => d('dialog'));
        post('plugin:app|name').then(v => d(JSON.parse(v)));"""), "orvex launcher", "dialog does not block")


def restart(app, binary, folders):
    """The restart ends this launcher and starts a new one with the same arguments."""
    before = launcher_pids(binary, folders)
    try:
        app.js("window.webkit.messageHandlers.ipc.postMessage("
               "JSON.stringify({cmd: 'plugin:process|restart', args: {}}))")
    except (WebDriverError, OSError):
        pass  # the session may end with the old launcher before it answers
    try:
        wait_for(lambda: launcher_pids(binary, folders) and not set(launcher_pids(binary, folders)) & set(before),
                 10, "the restarted launcher")
    except TestFailure:
        pass  # reported by the checks below
    after = launcher_pids(binary, folders)
    try:
        check_equal((len(before), len(after), bool(set(after) & set(before))), (1, 1, False),
                    "restart replaces the launcher")
        check_equal([a[1:] for a in after.values()], [["--automation"]], "restart keeps the arguments")
    finally:
        for pid in after:
            os.kill(pid, signal.SIGTERM)


def shell_protocol(binary):
    """The shell's window, channel, events, policy, storage and restart, through one data root."""
    folders = DataFolders()
    with Launcher(binary, folders) as app:
        window(app)
        commands(app)
        events(app)
        policy(app)
        app.js("localStorage.setItem('orvex-launcher.e2e', 'kept')")
    with Launcher(binary, folders) as app:
        check_equal(app.js("return localStorage.getItem('orvex-launcher.e2e')"), "kept",
                    "local storage survives a restart")
        restart(app, binary, folders)
    folders.remove()


# case name -> (function, needs WebKitWebDriver)
CASES = {
    "shell_protocol": (shell_protocol, True),
}
