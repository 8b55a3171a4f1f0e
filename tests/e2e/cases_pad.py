"""End-to-end cases for driving the page from the sofa and the keyboard in the
real launcher: the pad chooses options of selects through the page's own list
(the web view cannot open a select's list from script), the focused control stays
in view when the window shrinks, and Tab and Shift+Tab pressed for real cycle
through a dialog's controls. Pad events take the launcher's own event path
(plugin:event|emit), keys are real presses (WebDriver actions, xdotool on the
display). Screenshots go to ORVEX_E2E_SHOTS when set."""

import shutil
import subprocess

from cases_focus import focus_state, in_sight, launcher_window, wait_focus
from cases_frame import emit, screenshot, wait_frame
from cases_local import fixture, install_stub
from cases_page import launched, section, write_profile
from harness import DataFolders, Launcher, TestFailure, User, check, check_equal, skip, wait_for

SHIFT = "\ue008"
TAB = "\ue004"

# What the pad's list shows: its name, its options, the highlighted one and
# whether it lies inside the list's scrolled area; whether the dialog fits the
# window; and which control has the focus. Boxes and the window compare in the
# same (unzoomed) units: the frame fills the window.
LIST_STATE = """
    const describe = (el) => !el || el === document.body ? null
      : el.tagName === 'SELECT' ? 'select ' + (el.getAttribute('aria-label') || el.closest('label, .field')?.textContent.split(el.textContent)[0].trim() || el.title)
      : el.getAttribute('role') === 'listbox' ? 'listbox'
      : el.tagName.toLowerCase() + ' ' + el.textContent.trim();
    const list = document.querySelector('dialog[open] [role="listbox"]');
    const focused = describe(document.activeElement);
    if (!list) return {open: false, focused};
    const dialog = list.closest('dialog');
    const id = list.getAttribute('aria-activedescendant');
    const active = id && document.getElementById(id);
    const l = list.getBoundingClientRect(), w = document.querySelector('.app').getBoundingClientRect();
    const r = active && active.getBoundingClientRect(), d = dialog.getBoundingClientRect();
    return {
      open: true, focused, name: dialog.getAttribute('aria-label'),
      options: [...list.querySelectorAll('[role="option"]')].map((o) => o.textContent),
      selected: [...list.querySelectorAll('[role="option"][aria-selected="true"]')].map((o) => o.textContent),
      highlighted: active ? active.textContent : null,
      shown: !!r && r.top >= l.top - 1 && r.bottom <= l.bottom + 1,
      scrolls: list.scrollHeight > list.clientHeight + 1,
      fits: d.left >= w.left - 1 && d.top >= w.top - 1 && d.right <= w.right + 1 && d.bottom <= w.bottom + 1,
    };"""


def list_state(app):
    return app.js(LIST_STATE)


def pad(app, *actions):
    for action in actions:
        emit(app, "pad", action)


def wait_list(app, want, what):
    """Waits until the list state holds every key of `want`; gives the state."""
    seen = []

    def holds():
        state = list_state(app)
        seen[:] = [state]
        return all(state.get(k) == v for k, v in want.items()) and state

    try:
        return wait_for(holds, 10, what)
    except AssertionError:
        check(False, f"{what}: the list shows {seen[0] if seen else None!r}")


def resize(app, width, height):
    """Gives the window this size. The driver's resize leaves the window without the
    display's focus (no window manager gives it back), and the page follows the pad
    only in the active window: the focus is given back as a window manager would."""
    app.session.set_window_size(width, height)
    wait_for(lambda: app.js("return [innerWidth, innerHeight]") == [width, height], 10, f"a {width} x {height} window")
    window = launcher_window()
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    wait_for(lambda: app.js("return document.hasFocus()"), 10, "the window to take the focus")
    # The pointer rests in the middle of the window, where the pad's list opens.
    subprocess.run(["xdotool", "mousemove", "--window", window, str(width // 2), str(height // 2)], check=True)


def settle(app):
    """Lets the page draw twice and what the engine sends after a scroll arrive."""
    app.session.execute_async("""
        const done = arguments[0];
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 500)));""")


def focus(app, element):
    app.js("arguments[0].focus()", element)
    check(app.js("return document.activeElement === arguments[0]", element), "the control did not take the focus")


TRAINERS = [f"Trainer {i:02d}" for i in range(1, 31)]


def pad_select_list(binary):
    """With only pad events: Play's profile select opens the page's list at the
    selected profile; down moves it (a long list scrolls, at 640 x 480 too), confirm
    chooses the profile as a choice in the select does, back closes unchanged; the
    theme is chosen in Settings; over the join dialog, back closes the list only.
    Screenshots of the list at three sizes in both themes."""
    folders = DataFolders()
    for name in TRAINERS:
        write_profile(folders, name, "latest")
    with Launcher(binary, folders) as app:
        user = User(app)
        wait_frame(app)
        select = user.find("combobox", "Profile", within=user.main())
        options = app.js("return [...arguments[0].options].map((o) => o.textContent)", select)
        check(options[:2] == ["Black", "White"] and sorted(options[2:]) == TRAINERS, f"Play offers {options!r}")

        # The list in both themes at each size, opened at the selected profile and
        # moved to the far end: the highlighted option stays in view.
        for game, theme in (("Black", "light"), ("White", "dark")):
            app.js(f"document.querySelector('[title=\"Kelvari {game}\"]').click()")
            wait_for(lambda: app.js("return document.documentElement.dataset.theme") == theme, 10, f"the {theme} theme")
            for width, height in ((640, 480), (1280, 800), (1920, 1080)):
                resize(app, width, height)
                select = user.find("combobox", "Profile", within=user.main())
                focus(app, select)
                pad(app, "confirm")
                state = wait_list(app, {"open": True, "highlighted": game}, f"the list at {game} ({width} x {height})")
                check(state["name"] == "Profile" and state["options"] == options and state["selected"] == [game]
                      and state["focused"] == "listbox" and state["shown"] and state["fits"],
                      f"the list opened at {width} x {height}: {state!r}")
                screenshot(app, f"pad-list-{width}x{height}-{theme}.png")
                pad(app, *["down"] * (len(options) - 1))
                wait_list(app, {"highlighted": options[-1]}, "the last option by the pad's down")
                # The list scrolled under the still pointer: the highlight stays the pad's.
                settle(app)
                state = list_state(app)
                check(state["highlighted"] == options[-1] and state["shown"] and state["fits"],
                      f"the last option at {width} x {height}: {state!r}")
                if width == 640:
                    check(state["scrolls"], f"thirty-two options fit a 640 x 480 window unscrolled: {state!r}")
                screenshot(app, f"pad-list-end-{width}x{height}-{theme}.png")
                pad(app, "back")
                wait_list(app, {"open": False, "focused": "select Profile"}, "the list closed by back")
                check_equal(user.state(select)["value"], game, "the profile after back")

        # Confirm chooses: the frame selects the profile (and stores it); the focus stays on the select.
        resize(app, 640, 480)
        select = user.find("combobox", "Profile", within=user.main())
        focus(app, select)
        pad(app, "confirm", "up", "confirm")
        wait_list(app, {"open": False, "focused": "select Profile"}, "the list closed by confirm")
        wait_for(lambda: app.js("return localStorage.getItem('orvex-launcher.profile')") == "Black", 10,
                 "Black selected and stored")
        focus(app, select)
        pad(app, "confirm", "down", "down", "down", "confirm")
        wait_for(lambda: app.js("return localStorage.getItem('orvex-launcher.profile')") == options[3], 10,
                 f"{options[3]} selected by the pad")
        check_equal(user.state(select)["value"], options[3], "Play's profile")
        check_equal(list_state(app)["focused"], "select Profile", "the focus after choosing")

        # Settings: the theme is chosen with the pad.
        user.navigate("Settings")
        theme = user.find("combobox", "Theme", within=user.main())
        for label, want in (("Nocthorn (night)", "dark"), ("Solvane (day)", "light")):
            focus(app, theme)
            pad(app, "confirm")
            state = wait_list(app, {"open": True, "name": "Theme"}, "the theme list")
            steps = state["options"].index(label) - state["options"].index(state["highlighted"])
            pad(app, *(["down"] * steps if steps > 0 else ["up"] * -steps), "confirm")
            wait_for(lambda: app.js("return document.documentElement.dataset.theme") == want, 10, f"{label} by the pad")
            check_equal(user.state(theme)["option"], label, "the theme picker")

        # Over a dialog: the list opens above the join dialog; back closes the list,
        # a second back the dialog.
        emit(app, "invite", "PAD123")
        dialog = user.find("dialog", "Join game PAD123")
        picker = user.find("combobox", "Profile", within=dialog)
        focus(app, picker)
        pad(app, "confirm")
        wait_list(app, {"open": True, "name": "Profile"}, "the list over the join dialog")
        pad(app, "down", "confirm")
        wait_list(app, {"open": False, "focused": "select Profile"}, "the list closed over the dialog")
        check_equal(user.state(picker)["value"], options[4], "the join dialog's profile")
        pad(app, "confirm")
        wait_list(app, {"open": True}, "the list again")
        pad(app, "back")
        wait_list(app, {"open": False, "focused": "select Profile"}, "the list closed by back")
        check(app.js("return arguments[0].open", dialog), "back closed the join dialog with the list")
        pad(app, "back")
        wait_for(lambda: not app.js("return arguments[0].open", dialog), 10, "the join dialog closed by a second back")
    folders.remove()


# Whether a control is in sight: inside the main area and the first thing at its centre.
IN_SIGHT = """
    const el = arguments[0];
    const zoom = parseFloat(getComputedStyle(document.documentElement).zoom) || 1;
    const r = el.getBoundingClientRect(), m = document.querySelector('main').getBoundingClientRect();
    const x = r.left + r.width / 2, y = r.top + r.height / 2;
    const top = document.elementFromPoint(x * zoom, y * zoom);
    return {focused: document.activeElement === el, inMain: r.top >= m.top - 1 && r.bottom <= m.bottom + 1,
            onTop: top !== null && (top === el || el.contains(top)),
            at: [Math.round(r.top), Math.round(r.bottom)], main: [Math.round(m.top), Math.round(m.bottom)]};"""


def pad_focus_after_resize(binary):
    """The lowest control in sight of each list of Versions (a release's Install,
    an installed version's Remove), focused at 1280 x 800, is still in sight, not
    under the edge of its list or the navigation, after the window is made 640 x 480."""

    def prepare(folders):
        # Both fixed profiles name the newest release, so nothing installs by itself;
        # a dozen older versions are installed.
        for name in ("Black", "White"):
            write_profile(folders, name, "0.2.9")
        for minor in range(1, 13):
            install_stub(folders, f"0.1.{minor}")

    with launched(binary, prepare, ("--releases", "40")) as (user, folders, _):
        app = user.app
        for label, name in (("Releases", "Install"), ("Installed", "Remove")):
            resize(app, 1280, 800)
            user.navigate("Versions")
            box = section(user, label)
            wait_for(lambda: user.all("button", contains=name, within=box), 15, f"the {label} list's {name} buttons")
            button = wait_for(lambda: app.js("""
                const [section, name] = arguments;
                const list = section.querySelector('ul');
                const l = list.getBoundingClientRect();
                const seen = [...list.querySelectorAll('button')].filter((b) => b.textContent.trim() === name)
                  .filter((b) => { const r = b.getBoundingClientRect(); return r.height > 0 && r.top >= l.top && r.bottom <= l.bottom; });
                return seen.length > 0 ? seen[seen.length - 1] : null;""", box, name), 15, f"a {name} in sight")
            focus(app, button)
            before = app.js(IN_SIGHT, button)
            check(before["focused"] and before["inMain"] and before["onTop"], f"{name} at 1280 x 800: {before!r}")
            screenshot(app, f"resize-{name.lower()}-1280x800.png")

            resize(app, 640, 480)
            seen = []

            def in_sight():
                state = app.js(IN_SIGHT, button)
                seen[:] = [state]
                return state["focused"] and state["inMain"] and state["onTop"]

            try:
                wait_for(in_sight, 10, f"the focused {name} in sight")
            except AssertionError:
                check(False, f"after the resize to 640 x 480 the focused {name} is out of sight: {seen[0]!r}")
            screenshot(app, f"resize-{name.lower()}-640x480.png")


# The focused control of the open dialog, or where else the focus is.
DIALOG_FOCUS = """
    const d = document.querySelector('dialog[open]');
    const a = document.activeElement;
    if (!d) return 'no dialog';
    if (a === d) return 'the dialog box';
    if (!d.contains(a)) return 'outside: ' + (a ? a.tagName : null);
    return a.tagName === 'SELECT' ? 'select' : a.textContent.trim();"""

# Every keydown that reaches the page, as the engine delivers it.
RECORD_KEYS = """
    window.__e2eKeys = [];
    window.addEventListener('keydown', (e) => window.__e2eKeys.push([e.key, e.code, e.shiftKey]), true);"""


def key_chord(app, *keys):
    """Presses the keys together (the first ones held) through WebDriver actions."""
    steps = [{"type": "keyDown", "value": k} for k in keys] + [{"type": "keyUp", "value": k} for k in reversed(keys)]
    app.session.client.request("POST", app.session._path("/actions"),
                               {"actions": [{"type": "key", "id": "keyboard", "actions": steps}]})
    app.session.client.request("DELETE", app.session._path("/actions"))


def keys_dialog_tab_cycle(binary):
    """In the join dialog, real Tab and Shift+Tab presses (WebDriver's, then the X
    display's) go round its three controls, both ways, and never stop on the
    dialog box itself."""
    if shutil.which("xdotool") is None:
        skip("xdotool is not installed: keys cannot be pressed on the display")
    folders = DataFolders()
    with Launcher(binary, folders, args=["orvex://join/TAB123"]) as app:
        user = User(app)
        wait_frame(app)
        dialog = user.find("dialog", "Join game TAB123")
        app.js(RECORD_KEYS)
        forward = ["Cancel", "Join", "select"] * 2
        backward = ["Join", "Cancel", "select"] * 2

        def walk(press, want, how):
            focus(app, user.find("combobox", "Profile", within=dialog))
            seen = []
            for _ in want:
                before = app.js(DIALOG_FOCUS)
                press()
                try:
                    now = wait_for(lambda: (lambda s: s != before and s)(app.js(DIALOG_FOCUS)), 5, "the focus to move")
                except AssertionError:
                    now = before
                seen.append(now)
            check(seen == want, f"{how} took the focus through {seen!r}, not {want!r};"
                                f" keys seen: {app.js('return window.__e2eKeys')!r}")

        walk(lambda: key_chord(app, TAB), forward, "WebDriver's Tab")
        walk(lambda: key_chord(app, SHIFT, TAB), backward, "WebDriver's Shift+Tab")

        subprocess.run(["xdotool", "windowfocus", "--sync", launcher_window()], check=True)
        for name, want in (("Tab", forward), ("shift+Tab", backward)):
            walk(lambda: subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True), want,
                 f"the display's {name}")
    folders.remove()


def pad_list_row_removed(binary):
    """The pad's list open over a row's select in Profiles while that row's
    profile is deleted and the page refreshes: back (and, over another row,
    confirm) closes it and the focus lands in sight on the row now in its place
    (or the one before it), never on the page, and nothing is set. Open over
    Play's profiles, the list offers a profile made meanwhile and no longer the
    one deleted, and chooses it."""
    folders = DataFolders()
    for name in ("Mine", "Yours", "Theirs"):
        write_profile(folders, name, "latest")
    with Launcher(binary, folders) as app:
        user = User(app)
        wait_frame(app)
        resize(app, 1280, 800)
        main = user.navigate("Profiles")
        listed = section(user, "Profiles")

        def remove_under(name, action, lands_on):
            select = user.find("combobox", f"{name} version", within=listed)
            focus(app, select)
            pad(app, "confirm")
            wait_list(app, {"open": True, "name": f"{name} version"}, f"the list over {name}'s version")
            pad(app, "down")
            app.ipc_ok("delete_profile", {"name": name})
            # The launcher's "running-changed" makes the page ask its overview again.
            emit(app, "running-changed", None)
            wait_for(lambda: app.js("return document.querySelector('select[aria-label=\"' + arguments[0] + ' version\"]') === null",
                                    name), 10, f"{name}'s row to go")
            wait_list(app, {"open": True}, "the list still open over the row gone")
            pad(app, action)
            wait_list(app, {"open": False}, f"the list closed by {action}")
            wait_focus(app, lambda s: s["name"] == lands_on, f"the focus on {lands_on} after {action} over {name}'s row gone")

        remove_under("Yours", "back", "Theirs")
        remove_under("Theirs", "confirm", "Mine")
        check_equal(sorted(p["name"] for p in app.ipc_ok("overview")["profiles"]), ["Black", "Mine", "White"],
                    "the profiles left")
        check(all(p["version"] == "latest" for p in app.ipc_ok("overview")["profiles"]), "a version was set")
        check(main is not None, "no main area")

        # Play's profiles: one made and one deleted while the list is open.
        main = user.navigate("Play")
        select = user.find("combobox", "Profile", within=main)
        focus(app, select)
        pad(app, "confirm")
        wait_list(app, {"open": True, "options": ["Black", "White", "Mine"]}, "Play's list")
        app.ipc_ok("create_profile", {"name": "Made", "version": "latest"})
        app.ipc_ok("delete_profile", {"name": "Mine"})
        emit(app, "running-changed", None)
        wait_list(app, {"open": True, "options": ["Black", "White", "Made"]}, "the list following the profiles")
        pad(app, "down", "down", "confirm")
        wait_list(app, {"open": False, "focused": "select Profile"}, "the list closed by confirm")
        wait_for(lambda: user.state(select)["value"] == "Made", 10, "Made chosen by the pad")
    folders.remove()


# The list's highlighted option a few rows above the list's bottom edge: how many
# downs from the first option put it at the bottom of the list in view.
DOWNS_TO_BOTTOM = """
    const list = document.querySelector('dialog[open] [role="listbox"]');
    const items = [...list.querySelectorAll('[role="option"]')];
    const l = list.getBoundingClientRect();
    return items.filter((o) => o.getBoundingClientRect().bottom <= l.bottom + 1).length - 1;"""

# The enabled selects of the profile rows' lower line wholly inside the list, lowest last.
LOWER_LINE_SELECTS = """
    const list = document.querySelector('.profiles-list ul');
    const l = list.getBoundingClientRect();
    return [...list.querySelectorAll('.profile-play select')].filter((s) => {
      const r = s.getBoundingClientRect();
      return !s.disabled && r.height > 0 && r.top >= l.top && r.bottom <= l.bottom;
    });"""


def pad_profiles_resize(binary):
    """Profiles with 32 profiles at 1280 x 800: the lowest select in sight on a
    row's lower line, focused, is wholly in sight with its ring (inside the list
    and the window) after the window is made 640 x 480; the pad's list of Play's
    32 profiles, its highlight at the bottom of the list at 1280 x 800, keeps the
    highlight in view across the same resize. Screenshots at 640 x 480 and
    1920 x 1080 in both themes."""
    folders = DataFolders()
    for name in TRAINERS:
        write_profile(folders, name, "latest")
    fixture("image", folders.path("roms", "black.nds"), "--code", "IRBO")
    fixture("image", folders.path("roms", "white.nds"), "--code", "IRAO", "--seed", "7")
    with Launcher(binary, folders) as app:
        user = User(app)
        wait_frame(app)
        app.ipc_ok("add_roms", {"paths": [folders.path("roms")]})
        for game, theme in (("Black", "light"), ("White", "dark")):
            app.js(f"document.querySelector('[title=\"Kelvari {game}\"]').click()")
            wait_for(lambda: app.js("return document.documentElement.dataset.theme") == theme, 10, f"the {theme} theme")
            resize(app, 1280, 800)
            user.navigate("Profiles")
            selects = wait_for(lambda: app.js(LOWER_LINE_SELECTS), 15, "a lower-line select in sight")
            select = selects[-1]
            app.js("arguments[0].setAttribute('data-nav-focus', ''); arguments[0].focus({focusVisible: true})", select)
            state = focus_state(app)
            check(in_sight(state), f"the select at 1280 x 800: {state!r}")
            resize(app, 640, 480)
            wait_focus(app, lambda s: app.js("return document.activeElement === arguments[0]", select),
                       f"the lower-line select in sight at 640 x 480 ({theme})")
            screenshot(app, f"resize-profiles-select-640x480-{theme}.png")
            resize(app, 1920, 1080)
            wait_focus(app, lambda s: app.js("return document.activeElement === arguments[0]", select),
                       f"the lower-line select in sight at 1920 x 1080 ({theme})")
            screenshot(app, f"resize-profiles-select-1920x1080-{theme}.png")

            resize(app, 1280, 800)
            main = user.navigate("Play")
            profile = user.find("combobox", "Profile", within=main)
            focus(app, profile)
            pad(app, "confirm")
            wait_list(app, {"open": True, "highlighted": game}, "Play's list")
            pad(app, *["up"] * 2)
            downs = app.js(DOWNS_TO_BOTTOM)
            check(downs > 3, f"the list shows only {downs + 1} options at 1280 x 800")
            pad(app, *["down"] * downs)
            state = wait_list(app, {"open": True, "shown": True}, "the highlight at the list's bottom")
            highlighted = state["highlighted"]
            resize(app, 640, 480)
            seen = []

            def still_shown():
                state = list_state(app)
                seen[:] = [state]
                return state["open"] and state["highlighted"] == highlighted and state["shown"] and state["fits"]

            try:
                wait_for(still_shown, 10, "the highlight in view at 640 x 480")
            except TestFailure:
                check(False, f"after the resize to 640 x 480 the list shows {seen[0] if seen else None!r}")
            screenshot(app, f"resize-pad-list-640x480-{theme}.png")
            resize(app, 1920, 1080)
            wait_list(app, {"open": True, "highlighted": highlighted, "shown": True, "fits": True},
                      "the highlight in view at 1920 x 1080")
            screenshot(app, f"resize-pad-list-1920x1080-{theme}.png")
            pad(app, "back")
            wait_list(app, {"open": False, "focused": "select Profile"}, "the list closed by back")
    folders.remove()


# case name -> (function, needs WebKitWebDriver)
CASES = {
    "pad_list_row_removed": (pad_list_row_removed, True),
    "pad_profiles_resize": (pad_profiles_resize, True),
    "pad_select_list": (pad_select_list, True),
    "pad_focus_after_resize": (pad_focus_after_resize, True),
    "keys_dialog_tab_cycle": (keys_dialog_tab_cycle, True),
}
