"""End-to-end cases for the page's channel under messages no well-behaved page
sends: deep nesting, odd page addresses, NULs in texts, and deep links emitted
from the page."""

import time

from cases_frame import JOIN_DIALOG
from harness import DataFolders, Launcher, check, wait_for

# Posts one raw message text; answers {ok: text} or {err: message}.
RAW_CALL = """
const [text, done] = arguments;
window.webkit.messageHandlers.ipc.postMessage(text).then(
  (t) => done({ok: t}), (e) => done({err: e && e.message !== undefined ? e.message : String(e)}));
"""


def hostile_messages(binary):
    """Deep nesting, stray escapes in the address and NULs neither kill nor confuse the launcher."""
    folders = DataFolders()
    with Launcher(binary, folders) as app:
        repo = "Project-Dunel/orvex"

        # 100,000 levels of arguments (200 KB) are refused, and the launcher lives on.
        depth = 100000
        deep = '{"cmd":"get_settings","args":{"x":' + "[" * depth + "]" * depth + "}}"
        got = app.session.execute_async(RAW_CALL, deep)
        check(got == {"err": "invalid message: nested deeper than 127 levels"}, f"a deep message answered {got!r}")
        check(app.ipc_ok("get_settings")["repo"] == repo, "get_settings after the deep message")

        # A NUL after the message is part of it, not its end.
        got = app.session.execute_async(RAW_CALL, '{"cmd":"get_settings"}\u0000junk')
        check("err" in got and got["err"].startswith("invalid message"), f"a message with a NUL answered {got!r}")

        # An error text goes to the page whole, past a NUL.
        kind, text = app.ipc("open_folder", {"what": "profile", "profile": "a\u0000b"})
        check(kind == "err" and text == "There is no profile named a\ufffdb.", f"open_folder answered {(kind, text)!r}")

        # Escapes the address cannot decode leave the page the launcher's own.
        for fragment in ("%ff", "%zz", "%"):
            app.js("location.hash = arguments[0];", fragment)
            url = app.session.url()
            check(url.endswith("#" + fragment), f"location.hash = {fragment!r} left the address {url!r}")
            kind, value = app.ipc("get_settings")
            check(kind == "ok", f"get_settings refused at {url!r}: {value}")
    folders.remove()


def deep_link_event(binary):
    """A deep link delivered on the internal event becomes the pending invite."""
    folders = DataFolders()
    with Launcher(binary, folders) as app:
        # The page takes the pending invite itself and opens its join dialog.
        app.ipc_ok("plugin:event|emit", {"event": "deep-link://new-url", "payload": ["orvex://join/DeepABC"]})
        wait_for(lambda: app.js(JOIN_DIALOG) == "Join game DeepABC", 10, "the join dialog for the deep link")
        app.ipc_ok("plugin:event|emit", {"event": "deep-link://new-url", "payload": "orvex://join/NotAList"})
        time.sleep(0.5)
        check(app.ipc_ok("take_pending_join") is None, "a payload that is no list was taken")
        check(app.js(JOIN_DIALOG) == "Join game DeepABC", "a payload that is no list reached the page")
    folders.remove()


# case name -> (function, needs WebKitWebDriver)
CASES = {
    "hostile_messages": (hostile_messages, True),
    "deep_link_event": (deep_link_event, True),
}
