"""End-to-end cases of where the keyboard focus goes when the control that had it
goes away, pressed with real keys in the launcher: Play's "Install version"
switches to Versions onto the release to install, removing the last installed
version hands the focus to the releases, and a dialog that opens when an
action's answer comes (the cartridge dialog after Play's check, "Add mod?" after
the native file chooser) gives it back to the control pressed however it
closes. A control disabled while its action runs (the game running, the game
data moving, a release installing, a profile's row copying) has a neighbour hold
the focus meanwhile: sampled every frame, it is never on the page's body. The
engine's own accessible names of the buttons repeated per row are read through
WebDriver. Pad events take the launcher's own event path."""

import os
import subprocess

from cases_frame import emit, screenshot
from cases_local import fixture, install_stub
from cases_net import write_package
from cases_page import launched, section, write_profile
from harness import TestFailure, check, check_equal, wait_for

TAB = "\ue004"
ENTER = "\ue007"
ESCAPE = "\ue00c"

# Where the focus is and whether it is in sight: not the page's body, inside the
# window and every box that clips it, ring included, and the first thing at its
# centre. Boxes and the window compare in the same (unzoomed) units.
FOCUS = """
    const el = document.activeElement;
    if (!el || el === document.body || el === document.documentElement) return {body: true};
    const ring = 4;
    const zoom = parseFloat(getComputedStyle(document.documentElement).zoom) || 1;
    const r = el.getBoundingClientRect();
    const box = {top: r.top - ring, bottom: r.bottom + ring, left: r.left - ring, right: r.right + ring};
    const outside = (c) => box.top < c.top - 0.5 || box.bottom > c.bottom + 0.5 || box.left < c.left - 0.5 || box.right > c.right + 0.5;
    const cut = [];
    if (outside(document.querySelector('.app').getBoundingClientRect())) cut.push('the window');
    for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const b = p.getBoundingClientRect();
      const top = b.top + p.clientTop, left = b.left + p.clientLeft;
      if (outside({top, left, bottom: top + p.clientHeight, right: left + p.clientWidth}))
        cut.push(p.tagName.toLowerCase() + '.' + [...p.classList].join('.'));
    }
    const top = document.elementFromPoint((r.left + r.width / 2) * zoom, (r.top + r.height / 2) * zoom);
    const name = el.getAttribute('aria-label') || el.textContent.replace(/\\s+/g, ' ').trim() || el.title;
    return {body: false, name, tag: el.tagName.toLowerCase(), drawn: r.width > 0 && r.height > 0, cut,
            onTop: top !== null && (top === el || el.contains(top))};"""


def focus_state(app):
    return app.js(FOCUS)


def in_sight(state):
    return not state["body"] and state["drawn"] and not state["cut"] and state["onTop"]


def wait_focus(app, want, what, timeout=10):
    """Waits until the focus is on a control in sight that `want(state)` accepts; fails with where it is."""
    seen = []

    def holds():
        state = focus_state(app)
        seen[:] = [state]
        return in_sight(state) and want(state)

    try:
        return wait_for(holds, timeout, what)
    except TestFailure:
        raise TestFailure(f"{what}: the focus is {seen[0] if seen else None!r}") from None


def focused(user, element):
    return user.app.js("return document.activeElement === arguments[0]", element)


def tab_to(user, element, limit=40):
    """Presses Tab until the element has the focus, as a keyboard user reaches it."""
    for _ in range(limit):
        user.session.press_keys(TAB)
        if focused(user, element):
            return
    active = user.app.js("const a = document.activeElement; return a && a.outerHTML.slice(0, 160)")
    raise TestFailure(f"{limit} Tabs did not reach the control; the focus is on {active!r}")


# Where the focus is, sampled every frame and every few milliseconds from the
# press until `seen_focus`: the engine takes it from a disabled control at its
# next update, so a page that lets that happen shows the body in a sample.
WATCH = """
    const seen = window.__e2eFocusSeen = [];
    const look = () => {
      const a = document.activeElement;
      const name = !a || a === document.body ? 'body'
        : (a.getAttribute('aria-label') || a.textContent.replace(/\\s+/g, ' ').trim() || a.tagName).slice(0, 60);
      if (seen[seen.length - 1] !== name) seen.push(name);
    };
    let on = true;
    const frame = () => { if (!on) return; look(); requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    const timer = setInterval(look, 4);
    window.__e2eFocusStop = () => { on = false; clearInterval(timer); look(); return seen; };"""


def watch_focus(app):
    app.js(WATCH)


def seen_focus(app):
    """Stops the sampling; gives the controls the focus was on, in order, "body" for the page's body."""
    return app.js("return window.__e2eFocusStop()")


def press_watched(user, control):
    """Enter on `control` (given the focus as Tab would), with the focus watched from then on."""
    user.app.js("arguments[0].focus()", control)
    check(focused(user, control), "the control did not take the focus")
    watch_focus(user.app)
    user.session.press_keys(ENTER)


def never_body(app, what):
    seen = seen_focus(app)
    check("body" not in seen, f"the focus fell to the page's body while {what}: it was on {seen!r}")
    return seen


def focus_install_version(binary):
    """Enter on Play's "Install version" lands on the release's Install in Versions
    (not on the page, where the next key starts over), and Enter there installs it."""

    def prepare(folders):
        # Both fixed profiles name the release's version, so nothing installs by itself.
        for name in ("Black", "White"):
            write_profile(folders, name, "0.2.9")

    with launched(binary, prepare) as (user, folders, info):
        tag = info["release"]["tag"]
        main = user.main()
        # Play has its release list (the notes show): Versions starts with its rows.
        user.find("heading", contains="What's new in orvex", within=main, timeout=30)
        tab_to(user, user.find("button", "Install version", within=main))
        user.session.press_keys(ENTER)
        user.find("h1", "Versions", within=user.main())

        row = user.row("any", f"Orvex {tag}", within=section(user, "Releases"))
        install = user.find("button", f"Install Orvex {tag}", within=row)
        wait_for(lambda: focused(user, install), 10, "the focus on the release's Install")
        check_equal(user.session.computed_label(install), f"Install Orvex {tag}", "the engine's name of Install")

        user.session.press_keys(ENTER)
        user.find("any", "Installed", within=row, timeout=30)
        user.toast("Installed.")
        remove = user.find("button", "Remove orvex 0.2.9", within=section(user, "Installed"))
        check_equal(user.session.computed_label(remove), "Remove orvex 0.2.9", "the engine's name of Remove")


def focus_remove_last_version(binary):
    """Enter on the only installed version's Remove removes it and leaves the focus
    on the releases' first control, never on the page meanwhile."""

    def prepare(folders):
        install_stub(folders, "0.2.9")

    with launched(binary, prepare) as (user, folders, _):
        user.navigate("Versions")
        installed = section(user, "Installed")
        remove = user.find("button", "Remove orvex 0.2.9", within=installed)
        tab_to(user, remove)
        watch_focus(user.app)
        user.session.press_keys(ENTER)
        user.wait_text("None", within=installed)

        refresh = user.find("button", "Refresh", within=section(user, "Releases", exact=False), timeout=30)
        wait_for(lambda: focused(user, refresh), 15, "the focus on the releases' Refresh")
        never_body(user.app, "the version was removed")
        # The next Tab goes on into the releases.
        user.session.press_keys(TAB)
        label = user.session.computed_label(user.session.active_element())
        check(label.startswith("Install "), f"the Tab after Refresh reached {label!r}")


def launcher_window():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^orvex launcher$"],
                           capture_output=True, text=True).stdout.split()
    check(found != [], "no window named orvex launcher on the display")
    return found[-1]


def window_focus():
    """Gives the launcher's window the display's focus, as a window manager would
    after another window closed (the page follows the pad only in the active window)."""
    subprocess.run(["xdotool", "windowfocus", "--sync", launcher_window()], check=True)


def press(user, by, what):
    """A real key press through WebDriver, or a pad event on the launcher's event path."""
    if by == "keys":
        user.session.press_keys(what)
    else:
        emit(user.app, "pad", what)


def focus_need_rom_dialog(binary):
    """A profile with a version and no cartridge image: Play's button opens the
    cartridge dialog once its check is done (the button is disabled meanwhile, and
    the engine takes the focus from it); closed by Escape, by Enter on "Not now",
    by the pad's back or the pad's confirm on "Not now", three times each, the
    dialog gives the focus back to the button, in sight."""

    def prepare(folders):
        install_stub(folders, "0.2.9")
        for name in ("Black", "White"):
            write_profile(folders, name, "0.2.9")

    with launched(binary, prepare) as (user, folders, _):
        app = user.app
        main = user.main()
        user.find("any", "orvex 0.2.9", within=main)
        start = app.js("return document.querySelector('main .play-buttons button.primary')")
        check(start is not None, "Play shows no play button")
        label = user.session.computed_label(start)
        tab_to(user, start)
        window_focus()
        on_start = lambda s: app.js("return document.activeElement === arguments[0]", start)  # noqa: E731
        # (how it closes, opened and closed by keys or by the pad); the pad's last:
        # the page ignores Enter and Escape for a moment after a pad event.
        ways = [("Escape", "keys", ESCAPE), ("Enter on Not now", "keys", ENTER),
                ("the pad's back", "pad", "back"), ("the pad's confirm on Not now", "pad", "confirm")]
        for how, by, closing in ways:
            for n in range(1, 4):
                wait_focus(app, on_start, f"the focus on {label} before round {n} of {how}")
                press(user, by, ENTER if by == "keys" else "confirm")
                dialog = user.find("dialog", "Add Kelvari Black")
                wait_focus(app, lambda s: s["name"] == "Not now", f"the focus on Not now in the dialog ({how})")
                if n == 1 and how == "Escape":
                    screenshot(app, "focus-need-rom-open.png")
                press(user, by, closing)
                wait_for(lambda: not app.js("return arguments[0].open", dialog), 10, f"the dialog closed by {how}")
                wait_focus(app, on_start, f"the focus back on {label} after {how} (round {n})")
        check(app.ipc_ok("overview")["running"] == [], "a closed cartridge dialog started the game")


def focus_add_mod_dialog(binary):
    """Mods' "Add .bw file", pressed with Enter and answered in the native file
    chooser, opens "Add mod?" once the package is read (the button is disabled
    meanwhile, and the engine takes the focus from it); closed by Escape, the pad's
    back, Cancel or Add, it gives the focus back to "Add .bw file", in sight."""
    picks = []

    def prepare(folders):
        for i in range(4):
            path = folders.path("picks", f"Pack {i}.bw")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            write_package(path, f"Pack {i}", {"data/a.txt": "12345"})
            picks.append(path)

    with launched(binary, prepare) as (user, folders, _):
        app = user.app
        main = user.navigate("Mods")
        add = user.find("button", "Add .bw file", within=main)
        tab_to(user, add)
        on_add = lambda s: app.js("return document.activeElement === arguments[0]", add)  # noqa: E731
        # (how it closes, the dialog's button Enter presses or the key or pad event);
        # the pad's last: the page ignores Enter and Escape for a moment after a pad event.
        ways = [("Escape", None, ("keys", ESCAPE)), ("Enter on Cancel", "Cancel", ("keys", ENTER)),
                ("Enter on Add", "Add", ("keys", ENTER)), ("the pad's back", None, ("pad", "back"))]
        for (how, button, closing), path in zip(ways, picks):
            wait_focus(app, on_add, f"the focus on Add .bw file before {how}")
            user.session.press_keys(ENTER)
            user.answer_file_dialog("Add mod", path)
            window_focus()
            dialog = user.find("dialog", "Add mod?")
            user.find("any", contains=os.path.basename(path)[:-3], within=dialog)
            wait_focus(app, lambda s: s["name"] in ("Cancel", "Add"), f"the focus in Add mod? ({how})")
            if how == "Escape":
                screenshot(app, "focus-add-mod-open.png")
            if button:
                tab_to(user, user.find("button", button, within=dialog))
            press(user, *closing)
            wait_for(lambda: not app.js("return arguments[0].open", dialog), 15, f"Add mod? closed by {how}")
            wait_focus(app, on_add, f"the focus back on Add .bw file after {how}", timeout=15)
        mods = os.listdir(os.path.join(folders.data, "orvex", "profiles", "Black", "mods"))
        check_equal(mods, ["Pack 2"], "the mods after one Add")


def rom_names_apart(binary):
    """Two cartridge images of one file name in different folders: Settings'
    buttons of their rows have names the engine tells apart, each starting with
    what it shows and naming the folder after the file."""

    def prepare(folders):
        fixture("image", folders.path("roms", "a", "game.nds"), "--code", "IRBO")
        fixture("image", folders.path("roms", "b", "game.nds"), "--code", "IRAO", "--seed", "7")

    with launched(binary, prepare) as (user, folders, _):
        for folder in ("a", "b"):
            added = user.app.ipc_ok("add_roms", {"paths": [folders.path("roms", folder, "game.nds")]})
            check(added["added"] == 1, f"add_roms of {folder}/game.nds: {added!r}")
        main = user.navigate("Settings")
        roms = section(user, "ROMs")
        user.find("any", "Kelvari White", within=roms)
        buttons = user.all("button", contains="game.nds", within=roms)
        names = sorted(user.session.computed_label(b) for b in buttons)
        want = sorted(f"Remove game.nds in {folders.path('roms', f)} from list" for f in ("a", "b"))
        check_equal(names, want, "the engine's names of the two Remove buttons")
        check(main is not None, "no main area")


def focus_busy_game_running(binary):
    """Enter on Classic starts the game: the play buttons are disabled while it
    runs and their neighbour, the profile's select, holds the focus in sight
    meanwhile; once the game ends the focus is back on Classic."""

    def prepare(folders):
        install_stub(folders, "0.2.9")
        fixture("image", folders.path("roms", "black.nds"), "--code", "IRBO")

    with launched(binary, prepare) as (user, folders, _):
        app = user.app
        answer = app.ipc_ok("add_roms", {"paths": [folders.path("roms", "black.nds")]})
        check(answer["added"] == 1, f"add_roms: {answer!r}")
        main = user.main()
        user.find("any", "orvex 0.2.9", within=main)
        end = os.path.join(folders.data, "orvex", "profiles", "Black", "stubgame.end")
        classic = user.find("button", "Classic", within=main)
        try:
            press_watched(user, classic)
            user.wait_text("Black is running.", within=main, timeout=20)
            check(user.state(classic)["disabled"], "Classic is enabled while the game runs")
            wait_focus(app, lambda s: s["tag"] == "select", "the focus on the profile's select while the game runs")
            screenshot(app, "focus-busy-game-running.png")
        finally:
            open(end, "w").close()
        user.gone("any", "Black is running.", within=main, timeout=20)
        wait_focus(app, lambda s: focused(user, classic), "the focus back on Classic after the game ended")
        never_body(app, "the game started and ran")


def focus_busy_data_move(binary):
    """Enter on the row's Move moves the profile's game data: the focus stays on a
    control in sight, never on the page, while the data moves and after."""
    target = []

    def prepare(folders):
        extract = os.path.join(folders.data, "orvex", "extract")
        os.makedirs(os.path.join(extract, "a", "0"))
        with open(os.path.join(extract, "orvex_manifest.json"), "w") as f:
            f.write("{}\n")
        # Enough to copy for a few frames.
        for i in range(8):
            with open(os.path.join(extract, "a", "0", f"member{i}.bin"), "wb") as f:
                f.write(os.urandom(8 << 20))
        target.append(folders.path("game data"))
        os.makedirs(target[0])

    with launched(binary, prepare) as (user, folders, _):
        app = user.app
        user.navigate("Profiles")
        row = user.row("button", "White", within=section(user, "Profiles"))
        user.wait_text("Default", within=row)
        user.press("button", "Move game data of White", within=row)
        user.answer_file_dialog("Move game data to", target[0], folder=True)
        user.wait_text(f"Move game data to {target[0]}?", within=row)
        press_watched(user, user.find("button", "Move", within=row))
        user.wait_text(target[0], within=user.row("button", "White", within=section(user, "Profiles")), timeout=60)
        wait_focus(app, lambda s: True, "the focus on a control after the move")
        never_body(app, "the game data moved")


def focus_busy_install_version(binary):
    """Enter on a release's Install installs it: the focus stays on a control in
    sight, never on the page, while the release downloads and unpacks and after."""

    def prepare(folders):
        for name in ("Black", "White"):
            write_profile(folders, name, "0.2.9")

    with launched(binary, prepare) as (user, folders, info):
        app = user.app
        tag = info["release"]["tag"]
        user.navigate("Versions")
        row = user.row("any", f"Orvex {tag}", within=section(user, "Releases"), timeout=30)
        press_watched(user, user.find("button", f"Install Orvex {tag}", within=row))
        user.find("any", "Installed", within=row, timeout=30)
        user.toast("Installed.")
        wait_focus(app, lambda s: True, "the focus on a control after the install")
        never_body(app, "the release installed")


def focus_busy_profile_row(binary):
    """Enter on a profile's Copy disables the buttons of its row while the copy
    runs: a control of the row left free holds the focus meanwhile, never the
    page, and Copy has it back after."""

    def prepare(folders):
        for name in ("Black", "White"):
            write_profile(folders, name, "0.2.9")
        saves = os.path.join(folders.data, "orvex", "profiles", "Black", "saves")
        for i in range(8):
            with open(os.path.join(saves, f"slot{i}.sav"), "wb") as f:
                f.write(os.urandom(8 << 20))

    with launched(binary, prepare) as (user, folders, _):
        app = user.app
        user.navigate("Profiles")
        listed = section(user, "Profiles")
        copy = user.find("button", "Copy Black", within=user.row("button", "Black", within=listed))
        press_watched(user, copy)
        user.toast("Profile copied.", timeout=60)
        wait_focus(app, lambda s: focused(user, copy), "the focus back on Copy Black after the copy")
        never_body(app, "the profile was copied")


def focus_tab_walk(binary):
    """Tab through every control of every view, in a small, a middle and a large
    (zoomed) window: each control Tab reaches is in sight with its ring, inside
    the window and every box that clips it (the navigation's list, the view's
    scrolling page), never the page's body."""
    from cases_pad import resize, settle  # cases_pad imports this module

    def prepare(folders):
        for name in ("Mine", "Yours"):
            write_profile(folders, name, "latest")

    with launched(binary, prepare) as (user, folders, info):
        cut = []
        for width, height in ((1280, 800), (640, 480), (1920, 1080)):
            resize(user.app, width, height)
            for page in ("Play", "Profiles", "Versions", "Mods", "Settings"):
                user.navigate(page)
                settle(user.app)
                seen = []
                for _ in range(80):
                    user.session.press_keys(TAB)
                    # The engine's scroll, then the page's reveal a frame later, drawn.
                    user.app.session.execute_async("""
                        const done = arguments[0];
                        requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(done)));""")
                    state = focus_state(user.app)
                    key = (state.get("name"), state.get("tag"))
                    if not in_sight(state):
                        cut.append(f"{page} at {width}x{height}: {state!r}")
                    if key in seen:
                        break
                    seen.append(key)
                screenshot(user.app, f"tab-walk-{page.lower()}-{width}x{height}.png")
        check(not cut, "controls reached by Tab out of sight:\n" + "\n".join(cut))


CASES = {
    "focus_install_version": (focus_install_version, True),
    "focus_remove_last_version": (focus_remove_last_version, True),
    "focus_need_rom_dialog": (focus_need_rom_dialog, True),
    "focus_add_mod_dialog": (focus_add_mod_dialog, True),
    "rom_names_apart": (rom_names_apart, True),
    "focus_busy_game_running": (focus_busy_game_running, True),
    "focus_busy_data_move": (focus_busy_data_move, True),
    "focus_busy_install_version": (focus_busy_install_version, True),
    "focus_busy_profile_row": (focus_busy_profile_row, True),
    "focus_tab_walk": (focus_tab_walk, True),
}

