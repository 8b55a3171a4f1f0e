"""The end-to-end cases: each one starts the real launcher (through WebKitWebDriver
unless it says otherwise) with its own data folders and session bus."""

import base64
import hashlib
import subprocess
import time

from harness import TAP_EVENTS, DataFolders, Launcher, TestFailure, check, run_launcher_directly, wait_for

IPC_ORIGIN = "http://ipc.localhost"

# The heading of the page's open join dialog, or null.
JOIN_HEADING = """
    const d = [...document.querySelectorAll('dialog[open]')].find((d) => d.querySelector('h2'));
    return d ? d.querySelector('h2').textContent : null;"""


def parse_policy(text):
    directives = {}
    for part in text.split(";"):
        words = part.split()
        if words:
            directives.setdefault(words[0], []).extend(words[1:])
    return directives


def page_policy(binary):
    """The page loads from the app scheme under the completed policy; inline scripts are blocked."""
    folders = DataFolders()
    with Launcher(binary, folders) as app:
        url = app.session.url()
        check(url.startswith("app://localhost/"), f"the page was loaded from {url!r}")

        state = app.js("""
            return {
              theme: document.documentElement.getAttribute('data-theme'),
              mounted: document.querySelector('#app main') !== null,
              scripts: [...document.scripts].map((s) => ({src: s.getAttribute('src'), type: s.type})),
              sheets: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
            };""")
        # theme-boot.js ran (it sets the theme), then the module mounted the page.
        check(state["theme"] in ("dark", "light"), f"theme-boot.js did not set the theme: {state!r}")
        check(state["mounted"], f"the module script did not mount the page: {state!r}")
        srcs = [s["src"] for s in state["scripts"]]
        check(len(srcs) == 2 and srcs[0] == "/theme-boot.js" and state["scripts"][0]["type"] == ""
              and state["scripts"][1]["type"] == "module" and srcs[1].startswith("/assets/"),
              f"unexpected scripts in the document: {state['scripts']!r}")
        check(len(state["sheets"]) == 1 and state["sheets"][0].startswith("/assets/"),
              f"unexpected stylesheets: {state['sheets']!r}")

        # An inline script added to the document must not run; the policy
        # reports it, and the report carries the policy in force.
        blocked = app.session.execute_async("""
            const done = arguments[arguments.length - 1];
            const seen = [];
            document.addEventListener('securitypolicyviolation', (e) =>
              seen.push({directive: e.effectiveDirective || e.violatedDirective, policy: e.originalPolicy,
                         blocked: e.blockedURI}));
            window.__e2eInlineRan = false;
            const s = document.createElement('script');
            s.textContent = 'window.__e2eInlineRan = true;';
            document.head.appendChild(s);
            // A request to an origin the policy does not name is refused too.
            fetch('http://127.0.0.1:9/').catch(() => {});
            setTimeout(() => done({ran: window.__e2eInlineRan, seen}), 1000);
            """)
        check(blocked["ran"] is False, "an inline script ran despite the policy")
        directives = [v["directive"] for v in blocked["seen"]]
        # (reported as script-src, or as its part script-src-elem)
        check(any(d.startswith("script-src") for d in directives),
              f"no script-src violation was reported: {blocked['seen']!r}")
        check("connect-src" in directives, f"a request to another origin was not refused: {blocked['seen']!r}")

        policy = parse_policy(blocked["seen"][0]["policy"])
        check(policy.get("default-src") == ["'self'"], f"default-src: {policy!r}")
        check(policy.get("connect-src") == ["'self'", "ipc:", IPC_ORIGIN], f"connect-src: {policy!r}")
        check(policy.get("img-src") == ["'self'", "data:", "blob:"], f"img-src: {policy!r}")
        check(policy.get("style-src") == ["'self'", "'unsafe-inline'"], f"style-src: {policy!r}")
        script_src = policy.get("script-src", [])
        check(script_src.count("'self'") == 1, f"script-src must name 'self' once: {script_src!r}")

        # The two hashes are those of the two script files the page loads.
        texts = app.session.execute_async("""
            const [urls, done] = arguments;
            Promise.all(urls.map((u) => fetch(u).then((r) => r.text())))
              .then((t) => done({texts: t}), (e) => done({err: String(e)}));
            """, [srcs[1], srcs[0]])
        check("texts" in texts, f"the page could not read its own scripts: {texts!r}")
        want = ["'sha256-" + base64.b64encode(hashlib.sha256(t.encode()).digest()).decode() + "'"
                for t in texts["texts"]]
        hashes = [s for s in script_src if s.startswith("'sha256-")]
        # The module's hash first, then the boot script's.
        check(hashes == want, f"script-src hashes {hashes!r}, the scripts hash to {want!r}")
    folders.remove()


def command_roundtrip(binary):
    """A launcher command answered through "ipc", and the page's own call of it."""
    folders = DataFolders()
    with Launcher(binary, folders) as app:
        settings = app.ipc_ok("get_settings")
        check(settings == {"repo": "Project-Dunel/orvex", "tokenSet": False, "indexUrl": "", "localBuild": None},
              f"get_settings answered {settings!r}")
        # The page asked for the overview through its invoke at start and shows
        # the launcher's version from the answer in the navigation's foot.
        version = app.ipc_ok("overview")["launcherVersion"]
        check(version == "0.2.9", f"overview answered the launcher version {version!r}")
        shown = wait_for(lambda: app.js(
            "const s = document.querySelector('nav .nav-foot span'); return s && s.textContent"), 15,
            "the page to show the overview answer")
        check(shown == f"Launcher {version}", f"the page shows {shown!r}")
    folders.remove()


def event_roundtrip(binary):
    """An invite link given to a second launch reaches the first one's page as the "invite" event."""
    folders = DataFolders()
    handler = 90001
    with Launcher(binary, folders) as app:
        app.js(TAP_EVENTS, handler)
        sub = app.ipc_ok("plugin:event|listen", {"event": "invite", "target": {"kind": "Any"}, "handler": handler})
        check(isinstance(sub, int), f"plugin:event|listen answered {sub!r}, not a subscription id")

        def second_launch(code):
            started = time.monotonic()
            status, out, err = run_launcher_directly(
                binary, [f"orvex://join/{code}"], folders.env(), timeout=30,
                waiting_for="it should hand its arguments to the running launcher and end")
            check(status == 0, f"the second launch exited with {status} after {time.monotonic() - started:.1f}s;"
                               f" stderr: {err[-2000:]}")

        second_launch("ABC")
        events = wait_for(lambda: app.js("return window.__e2eEvents"), 20, "the invite event")
        check(events == [{"event": "invite", "id": sub, "payload": "ABC"}], f"events delivered: {events!r}")
        # The page's own listen got it too: it collected the pending code and
        # opened its join dialog; the first launcher still runs.
        shown = wait_for(lambda: app.js(JOIN_HEADING), 10, "the page's join dialog")
        check(shown == "Join game ABC", f"the page shows the invite {shown!r}")
        check(app.ipc_ok("take_pending_join") is None, "the page did not collect the pending code")

        # After unlisten this subscription gets nothing; the page's does.
        check(app.ipc_ok("plugin:event|unlisten", {"event": "invite", "eventId": sub}) is None, "unlisten answer")
        second_launch("DEF")
        wait_for(lambda: app.js(JOIN_HEADING) == "Join game DEF", 20, "the page's join dialog to show DEF")
        events = app.js("return window.__e2eEvents")
        check(len(events) == 1, f"events after unlisten: {events!r}")
    folders.remove()


def command_errors(binary):
    """Unknown and refused commands fail with the shell's texts."""
    folders = DataFolders()
    cases = [
        ("nope", {}, "Command nope not found"),
        ("plugin:window|set_title", {"title": "x"}, "Command plugin:window|set_title not allowed by ACL"),
        ("plugin:process|exit", {"code": 0}, "Command plugin:process|exit not allowed by ACL"),
        # letter case matters in permission keys
        ("plugin:event|LISTEN", {}, "Command plugin:event|LISTEN not allowed by ACL"),
    ]
    with Launcher(binary, folders) as app:
        for cmd, args, want in cases:
            got = app.ipc(cmd, args)
            check(got == ("err", want), f"{cmd}: got {got!r}, want the error {want!r}")
        # Refusals change nothing: the launcher still answers.
        check(app.ipc_ok("get_settings")["repo"] == "Project-Dunel/orvex", "get_settings after the refusals")
    folders.remove()


def dialog_keeps_loop_running(binary):
    """An open file dialog waits for the user without stopping the launcher's other answers."""
    folders = DataFolders()
    with Launcher(binary, folders) as app:
        app.js("""
            window.__e2eDialog = 'open';
            window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({cmd: 'plugin:dialog|open', args: {options: {
                title: 'Pick a ROM', directory: false, multiple: false,
                filters: [{name: 'DS ROM', extensions: ['nds']}]}}}))
              .then((t) => { window.__e2eDialog = 'answered ' + t; },
                    (e) => { window.__e2eDialog = 'failed ' + e.message; });
            """)
        # The native dialog shows with the page's title (xwininfo lists the X windows).
        wait_for(lambda: '"Pick a ROM"' in subprocess.run(
            ["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout, 15, "the dialog window")
        # Nobody answers the dialog, so it stays open while the page goes on.
        check(app.ipc_ok("get_settings")["repo"] == "Project-Dunel/orvex", "get_settings while the dialog is open")
        state = app.js("return window.__e2eDialog")
        check(state == "open", f"the dialog call ended without the user: {state!r}")
    folders.remove()


def local_storage(binary):
    """What the page keeps in local storage is there after a restart."""
    folders = DataFolders()
    with Launcher(binary, folders, "first") as app:
        app.js("localStorage.setItem('orvex-launcher.theme', 'light'); localStorage.setItem('orvex-e2e', 'kept');")
        check(app.js("return localStorage.getItem('orvex-e2e')") == "kept", "localStorage did not take the value")
    with Launcher(binary, folders, "second") as app:
        got = app.js("return [localStorage.getItem('orvex-e2e'), document.documentElement.getAttribute('data-theme')]")
        check(got == ["kept", "light"], f"after the restart local storage and theme are {got!r}")
    folders.remove()


def startup_without_data_root(binary):
    """Without XDG_DATA_HOME and HOME, or with a data root that cannot be made, the
    launcher stops with the set-up failure, naming the folder it could not make."""
    folders = DataFolders()
    blocker = folders.path("a-file")
    with open(blocker, "w") as f:
        f.write("a file where the data folder's parent belongs")
    prefix = "Failed to setup app: error encountered during setup hook: "
    cases = [
        ({"XDG_DATA_HOME": "", "HOME": ""}, "The user folder cannot be found."),
        ({"XDG_DATA_HOME": blocker},
         f"The data folder {blocker}/orvex cannot be made: Not a directory (os error 20)"),
    ]
    for env, want in cases:
        status, out, err = run_launcher_directly(binary, [], folders.env(**env), timeout=60)
        check(status != 0, f"{env}: the launcher exited with 0; stderr: {err!r}")
        check(prefix + want in err, f"{env}: standard error lacks the set-up failure text: {err[-2000:]!r}")
    folders.remove()


# case name -> (function, needs WebKitWebDriver)
CASES = {
    "page_policy": (page_policy, True),
    "command_roundtrip": (command_roundtrip, True),
    "event_roundtrip": (event_roundtrip, True),
    "command_errors": (command_errors, True),
    "dialog_keeps_loop_running": (dialog_keeps_loop_running, True),
    "local_storage": (local_storage, True),
    "startup_without_data_root": (startup_without_data_root, False),
}

__all__ = ["CASES", "TestFailure"]
