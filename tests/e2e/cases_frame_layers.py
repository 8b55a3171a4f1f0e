"""End-to-end cases for what the frame puts over the page: the update overlay, under
which keys, the pad and "Check now" reach nothing; and two dialogs at once, where
notices go to the one in front, a long invite code wraps, and an edit menu left
open closes when a dialog opens. Screenshots go to ORVEX_E2E_SHOTS when set."""

import json
import threading

from cases_frame import ENTER, emit, screenshot, wait_frame
from cases_update import MANIFEST_PATH, PROGRAM_PATH, Setup, UpdateServer
from harness import DataFolders, Launcher, TestFailure, check, wait_for

TAB = "\ue004"
ARROW_DOWN = "\ue015"
ARROW_RIGHT = "\ue014"
ESCAPE = "\ue00c"
SPACE = " "
FAILURES_KEY = "orvex-launcher.update-failures"


class StallingServer(UpdateServer):
    """The self-update cases' web host, except that the program download sends its
    first bytes and then waits until `finish` gives the rest."""

    def __init__(self):
        super().__init__()
        self.go_on = threading.Event()
        self.rest = None
        server = self

        class Handler(self.httpd.RequestHandlerClass):
            def do_GET(self):
                if self.path.split("?")[0] != PROGRAM_PATH:
                    return super().do_GET()
                server.requests.append(PROGRAM_PATH)
                body = server.files[PROGRAM_PATH][1]
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[:65536])
                self.wfile.flush()
                server.go_on.wait(120)
                self.wfile.write((server.rest or body)[65536:len(body)])

        self.httpd.RequestHandlerClass = Handler

    def __exit__(self, *exc):
        self.go_on.set()
        super().__exit__(*exc)

    def finish(self, rest):
        """Sends the rest of the program download from `rest` (of the same length)."""
        self.rest = rest
        self.go_on.set()


SHOWN = """
    const current = document.querySelector('nav[aria-label="Pages"] [aria-current="true"]');
    const overlay = [...document.querySelectorAll('.overlay h2')].map((h) => h.textContent);
    const a = document.activeElement;
    return {page: current && current.textContent, overlay,
            focusUnder: !!(a && a !== document.body && a.closest('nav, main, dialog')),
            focused: a && a !== document.body ? a.textContent : null,
            inert: ['nav', 'main', '.frame-dialogs'].map((s) => document.querySelector(s).hasAttribute('inert')),
            failures: localStorage.getItem('""" + FAILURES_KEY + """')};"""


def button(app, text, within="main"):
    return app.js("""
        const b = [...document.querySelectorAll(arguments[1] + ' button')].find((b) => b.textContent.trim() === arguments[0]);
        return b || null;""", text, within)


def frame_update_overlay(binary):
    """While the update overlay shows, keys, Tab, the pad and "Check now" reach nothing under it."""
    with StallingServer() as server:
        s = Setup(binary, server)
        with Launcher(s.program, s.folders) as app:
            wait_frame(app)
            app.js("[...document.querySelectorAll('nav[aria-label=\"Pages\"] button')]"
                   ".find((b) => b.textContent === 'Settings').click()")
            check_now = wait_for(lambda: button(app, "Check now"), 15, "Settings' Check now")
            app.js("arguments[0].focus()", check_now)
            app.session.press_keys(ENTER)
            state = wait_for(lambda: (lambda st: st["overlay"] == ["Updating launcher"] and st)(app.js(SHOWN)), 20,
                             "the update overlay")
            check(state["inert"] == [True, True, True], f"under the overlay: {state!r}")
            wait_for(lambda: PROGRAM_PATH in server.requests, 20, "the program download")
            screenshot(app, "update-overlay.png")

            rows = [
                ("Tab, Tab, Enter", lambda: app.session.press_keys(TAB, TAB, ENTER)),
                ("Tab to Check now and space", lambda: app.session.press_keys(TAB, TAB, TAB, SPACE)),
                ("arrows and Enter", lambda: app.session.press_keys(ARROW_DOWN, ARROW_RIGHT, ENTER)),
                ("Escape", lambda: app.session.press_keys(ESCAPE)),
                ("the pad's down, right, confirm", lambda: [emit(app, "pad", a) for a in ("down", "right", "confirm")]),
                ("the pad's next, prev, back", lambda: [emit(app, "pad", a) for a in ("next", "prev", "back")]),
            ]
            for name, act in rows:
                act()
                state = app.js(SHOWN)
                check(state["page"] == "Settings" and state["overlay"] == ["Updating launcher"]
                      and not state["focusUnder"] and state["failures"] is None, f"after {name}: {state!r}")
            # A click on "Check now" lands on the overlay.
            try:
                app.session.click(button(app, "Check now"))
            except Exception:
                pass  # refused as intercepted: the overlay is on top
            check(server.requests.count(MANIFEST_PATH) == 1 and server.requests.count(PROGRAM_PATH) == 1,
                  f"a second check or download ran: {server.requests!r}")

            # The download ends with a changed byte: one real failure, counted once.
            tampered = bytearray(s.new_program)
            tampered[-1] ^= 0x01
            server.finish(bytes(tampered))
            wait_for(lambda: app.js(SHOWN)["overlay"] == [], 30, "the overlay to go after the failure")
            state = app.js(SHOWN)
            check(state["inert"] == [False, False, False], f"after the failure: {state!r}")
            memory = json.loads(state["failures"] or "null")
            check(memory is not None and memory.get("version") == "0.3.0" and memory.get("count") == 1,
                  f"the failure memory: {memory!r}")
        s.unchanged("a failed update")
        s.folders.remove()


LONG_CODE = "W" * 64

DIALOGS = """
    const open = [...document.querySelectorAll('dialog[open]')];
    const t = document.querySelector('.toast');
    const join = open.find((d) => d.querySelector('h2') && d.querySelector('h2').textContent.startsWith('Join game'));
    const box = t && t.getBoundingClientRect();
    return {open: open.map((d) => d.getAttribute('aria-label').slice(0, 12)),
            toast: t && {text: t.textContent, role: t.getAttribute('role'), inJoin: !!(join && join.contains(t)),
                         visible: box.width > 0 && box.bottom <= innerHeight},
            joinWide: join && [join.scrollWidth, join.clientWidth],
            headingWide: join && [join.querySelector('h2').scrollWidth, join.querySelector('h2').clientWidth],
            menu: !!document.querySelector('.context-menu')};"""


def frame_dialog_layers(binary):
    """Two dialogs: a long code wraps, the toast shows in the front one; a new dialog closes the edit menu."""
    from cases_local import install_stub
    folders = DataFolders()
    install_stub(folders, "0.1.0")  # before the two layouts: one Play button
    with Launcher(binary, folders) as app:
        wait_frame(app)
        # A version but no cartridge image: Play opens the need-ROM dialog; an invite opens the join dialog over it.
        play = wait_for(lambda: button(app, "Play"), 15, "the Play button")
        app.session.click(play)
        wait_for(lambda: app.js(DIALOGS)["open"] == ["Add Kelvari "], 15, "the need-ROM dialog")
        emit(app, "invite", LONG_CODE)
        state = wait_for(lambda: (lambda st: len(st["open"]) == 2 and st)(app.js(DIALOGS)), 15, "the join dialog")
        check(state["joinWide"][0] <= state["joinWide"][1] and state["headingWide"][0] <= state["headingWide"][1],
              f"the long code widens the dialog: {state!r}")
        # Without a cartridge image Join fails, with a bad toast in the dialog in front.
        app.js("[...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent === 'Join').click()")
        state = wait_for(lambda: (lambda st: st["toast"] and st)(app.js(DIALOGS)), 15, "the toast")
        check(state["toast"]["inJoin"] and state["toast"]["visible"] and state["toast"]["role"] == "alert",
              f"the toast: {state!r}")
        for game, theme in (("Black", "light"), ("White", "dark")):
            app.js(f"document.documentElement.setAttribute('data-theme', '{theme}')")
            screenshot(app, f"two-dialogs-long-code-{theme}.png")
        app.js("[...document.querySelectorAll('dialog[open]')].forEach((d) => d.close())")

        # An edit menu on a field of Settings, then an invite: the keys go to the dialog, not the menu.
        app.js("[...document.querySelectorAll('nav[aria-label=\"Pages\"] button')]"
               ".find((b) => b.textContent === 'Settings').click()")
        field = wait_for(lambda: app.js("return document.querySelector('main input[type=text], main input:not([type])')"),
                         15, "a text field in Settings")
        app.session.send_keys(field, "keep me")
        before = app.js("""
            const f = arguments[0];
            f.focus();
            f.select();
            const box = f.getBoundingClientRect();
            f.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,
                                                           clientX: box.left + 5, clientY: box.top + 5}));
            return f.value;""", field)
        wait_for(lambda: app.js(DIALOGS)["menu"], 10, "the edit menu")
        emit(app, "invite", "MENU42")
        wait_for(lambda: app.js(DIALOGS)["open"] == ["Join game ME"], 15, "the join dialog")
        check(not app.js(DIALOGS)["menu"], "the edit menu is still open under the dialog")
        app.session.press_keys(ARROW_DOWN, ENTER)
        check(app.js("return arguments[0].value", field) == before, "a key ran an item of the edit menu")
    folders.remove()


CASES = {
    "frame_update_overlay": (frame_update_overlay, True),
    "frame_dialog_layers": (frame_dialog_layers, True),
}

__all__ = ["CASES", "TestFailure"]
