"""End-to-end cases for the page's frame in the real launcher: it loads under the
security policy with its fonts, pages switch by click, arrow keys and pad events,
invite links open the join dialog, toasts show inside dialogs, and the theme
follows the game across a restart. Screenshots go to ORVEX_E2E_SHOTS when set."""

import os
import time

from harness import DataFolders, Launcher, TestFailure, check, run_launcher_directly, wait_for

ARROW_DOWN = "\ue015"
ENTER = "\ue007"
# What WebKit writes to the console when the security policy refuses something.
REFUSAL_MARKS = ("Refused to", "Content Security Policy", "Content-Security-Policy")


# Which view is shown, told by its root element: the views' headings are their own.
SHOWN_VIEW = """
    const root = document.querySelector('main .view > section.page');
    const names = {'play-view': 'Play', 'profiles-view': 'Profiles', versions: 'Versions', mods: 'Mods', settings: 'Settings'};
    const shown = root ? Object.keys(names).find((c) => root.classList.contains(c)) : null;
    const view = shown ? names[shown] : null;"""


def wait_frame(app):
    """Waits until the first overview is shown; gives the name of the view shown."""
    return wait_for(lambda: app.js(SHOWN_VIEW + " return view;"), 30, "the frame's first view")


def frame_state(app):
    return app.js(SHOWN_VIEW + """
        const current = document.querySelector('nav[aria-label="Pages"] [aria-current="true"]');
        const checked = document.querySelector('[role="radiogroup"] [aria-checked="true"]');
        return {page: current && current.textContent, heading: view,
                focused: document.activeElement && document.activeElement.textContent,
                game: checked && checked.textContent,
                theme: document.documentElement.getAttribute('data-theme')};""")


def refusals(app):
    return [line for line in app.log().splitlines() if any(mark in line for mark in REFUSAL_MARKS)]


def screenshot(app, name):
    """Saves a screenshot to ORVEX_E2E_SHOTS, once fonts are in and the last change is painted."""
    shots = os.environ.get("ORVEX_E2E_SHOTS")
    if not shots:
        return
    app.session.execute_async("""
        const done = arguments[0];
        document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400))));""")
    with open(os.path.join(shots, name), "wb") as f:
        f.write(app.session.screenshot())


def emit(app, event, payload):
    app.ipc_ok("plugin:event|emit", {"event": event, "payload": payload})


def frame_loads(binary):
    """The frame mounts with its fonts and styles; the policy refuses nothing."""
    folders = DataFolders()
    with Launcher(binary, folders) as app:
        check(wait_frame(app) == "Play", "the first page is not Play")
        state = app.js("""
            const nav = document.querySelector('nav[aria-label="Pages"]');
            return {
              pages: [...nav.querySelectorAll('.nav-pages button')].map((b) => b.textContent),
              foot: nav.querySelector('.nav-foot').textContent,
              grid: getComputedStyle(document.querySelector('.app')).display,
              brand: nav.querySelector('h1').textContent,
            };""")
        check(state["pages"] == ["Play", "Profiles", "Versions", "Mods", "Settings"], f"pages: {state!r}")
        check(state["foot"].startswith("Launcher 0.2.9"), f"foot: {state!r}")
        check(state["grid"] == "grid", f"the stylesheet is not applied: {state!r}")
        fonts = app.session.execute_async("""
            const done = arguments[0];
            document.fonts.load('16px "Marcellus SC"', 'orvex').then(
              (faces) => done({faces: faces.length, ok: document.fonts.check('16px "Marcellus SC"', 'orvex')}),
              (e) => done({err: String(e)}));""")
        check(fonts.get("faces", 0) >= 1 and fonts.get("ok"), f"the display font did not load: {fonts!r}")

        # Every view and dialog of the frame, shown once, under a violation listener.
        seen = app.session.execute_async("""
            const done = arguments[0];
            const seen = [];
            document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective));
            const buttons = [...document.querySelectorAll('.nav-pages button')];
            let i = 0;
            const next = () => {
              if (i < buttons.length) { buttons[i++].click(); setTimeout(next, 100); }
              else setTimeout(() => done(seen), 300);
            };
            next();""")
        check(seen == [], f"the policy refused something while switching pages: {seen!r}")
        check(refusals(app) == [], f"the console shows refusals: {refusals(app)!r}")

        # The console capture itself works: a refused inline script shows up in it.
        app.js("const s = document.createElement('script'); s.textContent = '1'; document.head.appendChild(s);")
        wait_for(lambda: refusals(app), 10, "the console to report the refused inline script")
    folders.remove()


def frame_navigation(binary):
    """Pages switch by click, by arrow keys with Enter, and by emitted pad events."""
    folders = DataFolders()
    with Launcher(binary, folders) as app:
        wait_frame(app)
        app.session.click(app.session.find('nav[aria-label="Pages"] .nav-pages button:nth-child(2)'))
        state = wait_for(lambda: (lambda s: s["heading"] == "Profiles" and s)(frame_state(app)), 10, "Profiles by click")
        check(state["page"] == "Profiles", f"after the click: {state!r}")

        # From the Profiles button, down twice reaches Mods; Enter presses it.
        app.session.press_keys(ARROW_DOWN, ARROW_DOWN)
        state = frame_state(app)
        check(state["focused"] == "Mods", f"arrow keys focused {state!r}")
        app.session.press_keys(ENTER)
        wait_for(lambda: frame_state(app)["heading"] == "Mods", 10, "Mods by Enter")

        # The pad: next wraps through the pages, back goes home, up/down/confirm press.
        emit(app, "pad", "next")
        wait_for(lambda: frame_state(app)["heading"] == "Settings", 10, "Settings by the pad's next")
        emit(app, "pad", "next")
        wait_for(lambda: frame_state(app)["heading"] == "Play", 10, "Play by the pad's next (wrapping)")
        emit(app, "pad", "prev")
        wait_for(lambda: frame_state(app)["heading"] == "Settings", 10, "Settings by the pad's prev")
        app.js("document.activeElement && document.activeElement.blur()")
        emit(app, "pad", "down")  # nothing focused: the first control
        wait_for(lambda: frame_state(app)["focused"] == "Play", 10, "the first control by the pad")
        emit(app, "pad", "down")
        wait_for(lambda: frame_state(app)["focused"] == "Profiles", 10, "Profiles by the pad's down")
        ring = app.js("return getComputedStyle(document.activeElement).outlineStyle")
        check(ring != "none", f"the pad's focus shows no ring ({ring!r})")
        emit(app, "pad", "confirm")
        wait_for(lambda: frame_state(app)["heading"] == "Profiles", 10, "Profiles by the pad's confirm")
        emit(app, "pad", "back")
        wait_for(lambda: frame_state(app)["heading"] == "Play", 10, "Play by the pad's back")
    folders.remove()


JOIN_DIALOG = """
    const d = [...document.querySelectorAll('dialog')].find((d) => d.open && d.querySelector('h2')
        && d.querySelector('h2').textContent.startsWith('Join game'));
    return d ? d.querySelector('h2').textContent : null;"""


def frame_join_dialog(binary):
    """An invite given at start and one from a second launch both open the join dialog."""
    folders = DataFolders()
    with Launcher(binary, folders, args=["orvex://join/EARLY1"]) as app:
        wait_frame(app)
        check(wait_for(lambda: app.js(JOIN_DIALOG), 15, "the join dialog of the start's invite") == "Join game EARLY1",
              "wrong dialog for the start's invite")
        check(app.ipc_ok("take_pending_join") is None, "the page did not collect the pending invite")
        app.js("[...document.querySelectorAll('dialog[open]')].forEach((d) => d.close())")

        status, _, err = run_launcher_directly(binary, ["orvex://join/LATE22"], folders.env(), timeout=30,
                                               waiting_for="it should hand the link to the running launcher")
        check(status == 0, f"the second launch exited with {status}: {err[-2000:]}")
        check(wait_for(lambda: app.js(JOIN_DIALOG), 20, "the join dialog of the second launch") == "Join game LATE22",
              "wrong dialog for the second launch")
        check(app.ipc_ok("take_pending_join") is None, "the invite event's code is still pending")
        selected = app.js("return document.querySelector('dialog[open] select').value")
        check(selected == "Black", f"the dialog's profile is {selected!r}, not the selected one")
    folders.remove()


def frame_toast_in_modal(binary):
    """A failure inside the join dialog shows its toast inside the dialog, above the backdrop."""
    folders = DataFolders()
    with Launcher(binary, folders, args=["orvex://join/TOAST1"]) as app:
        wait_frame(app)
        wait_for(lambda: app.js(JOIN_DIALOG), 15, "the join dialog")
        # No version is installed, so playing fails with the launcher's text.
        app.js("[...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent === 'Join').click()")
        toast = wait_for(lambda: app.js("""
            const t = document.querySelector('.toast');
            if (!t) return null;
            const box = t.getBoundingClientRect();
            return {text: t.textContent, bad: t.classList.contains('bad'), inDialog: !!t.closest('dialog[open]'),
                    visible: box.width > 0 && box.height > 0 && box.bottom <= innerHeight};"""), 15, "the toast")
        check(toast["bad"] and toast["inDialog"] and toast["visible"], f"the toast: {toast!r}")
        screenshot(app, "toast-in-modal.png")
    folders.remove()


def frame_theme(binary):
    """The theme follows the game toggle, and a stored choice holds across a restart."""
    folders = DataFolders()
    with Launcher(binary, folders, "first") as app:
        wait_frame(app)
        check(frame_state(app)["theme"] == "light", "Black does not give the light theme")
        app.js("document.querySelector('[title=\"Kelvari White\"]').click()")
        wait_for(lambda: frame_state(app)["theme"] == "dark", 10, "the dark theme after choosing White")
        stored = app.js("return [localStorage.getItem('orvex-launcher.theme'), localStorage.getItem('orvex-launcher.profile')]")
        check(stored == ["dark", "White"], f"stored {stored!r}")
    with Launcher(binary, folders, "second") as app:
        # The boot script paints the stored theme before the frame; the frame keeps White.
        wait_frame(app)
        state = frame_state(app)
        check(state["theme"] == "dark" and state["game"] == "White", f"after the restart: {state!r}")
        # A fixed choice, made in Settings, no longer follows the game.
        app.js("[...document.querySelectorAll('nav[aria-label=\"Pages\"] button')]"
               ".find((b) => b.textContent === 'Settings').click()")
        wait_for(lambda: frame_state(app)["heading"] == "Settings", 10, "the Settings view")
        app.js("""const picker = [...document.querySelectorAll('select')].find(
                      (s) => [...s.options].some((o) => o.value === 'dark'));
                  picker.value = 'dark';
                  picker.dispatchEvent(new Event('change', {bubbles: true}));""")
        stored = app.js("return localStorage.getItem('orvex-launcher.theme-follows-game')")
        check(stored == "0", f"the night choice stored follows-game {stored!r}")
        app.js("document.querySelector('[title=\"Kelvari Black\"]').click()")
        wait_for(lambda: frame_state(app)["game"] == "Black", 10, "Black chosen")
        time.sleep(0.3)
        check(frame_state(app)["theme"] == "dark", "a fixed night choice switched with the game")
    with Launcher(binary, folders, "third") as app:
        wait_frame(app)
        state = frame_state(app)
        check(state["theme"] == "dark" and state["game"] == "Black", f"after the second restart: {state!r}")
    folders.remove()


def frame_screenshots(binary):
    """The zoom rule at 1280 x 800 and 1920 x 1080, with a screenshot of each size and theme."""
    folders = DataFolders()
    with Launcher(binary, folders) as app:
        wait_frame(app)
        for width, height, zoom in ((1280, 800, "1"), (1920, 1080, "1.5")):
            app.session.set_window_size(width, height)
            wait_for(lambda: app.js("return innerWidth") == width, 10, f"a {width} px wide window")
            got = wait_for(lambda: app.js("return document.documentElement.style.zoom") == zoom and zoom, 10,
                           f"zoom {zoom} at {width} x {height}")
            check(got == zoom, f"zoom at {width} x {height}")
            for game, theme in (("Black", "light"), ("White", "dark")):
                app.js(f"document.querySelector('[title=\"Kelvari {game}\"]').click()")
                wait_for(lambda: frame_state(app)["theme"] == theme, 10, f"the {theme} theme")
                screenshot(app, f"frame-{width}x{height}-{theme}.png")
    folders.remove()


CASES = {
    "frame_loads": (frame_loads, True),
    "frame_navigation": (frame_navigation, True),
    "frame_join_dialog": (frame_join_dialog, True),
    "frame_toast_in_modal": (frame_toast_in_modal, True),
    "frame_theme": (frame_theme, True),
    "frame_screenshots": (frame_screenshots, True),
}
