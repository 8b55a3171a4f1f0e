"""End-to-end cases of the page's five views, driven as a user drives them: the
pointer clicks buttons, the keyboard types into fields, options are chosen in
selects, files are dropped on the window and native file dialogs are answered;
each check reads what the page shows (and, where the user's files change, the
files). The launcher talks to orvex_standin for releases and the catalogue; the
release it installs is orvex_stubgame, which plays until told to end.

Environment (from CTest): ORVEX_E2E_STANDIN, ORVEX_E2E_FIXTURE_TOOL,
ORVEX_E2E_STUBGAME; screenshots go to ORVEX_E2E_SHOTS (default: a new
temporary folder, named on standard output)."""

import contextlib
import os
import shutil
import tempfile
import time

from cases_local import data_root, fixture, install_stub, read_text
from cases_net import NetFolders, StandIn
from harness import Launcher, TestFailure, User, check, file_dialog_env, wait_for

NO_ROMS = "No ROMs yet. Add your own dumps of Kelvari Black or White, or drop them here."


@contextlib.contextmanager
def launched(binary, prepare=None, standin_args=()):
    """The stand-in (with `standin_args`) and a launcher pointed at it, with fresh
    data folders; gives (user, folders, stand-in info). `prepare(folders)` runs
    before the launcher starts."""
    folders = NetFolders()
    with StandIn(folders, standin_args) as hub:
        folders.hosts = {**hub.hosts_env(), **file_dialog_env(folders)}
        if prepare is not None:
            prepare(folders)
        with Launcher(binary, folders) as app:
            user = User(app)
            # The frame shows its first view once the first overview is in.
            user.find("h1", "ORVEX", timeout=30)
            yield user, folders, hub.info
    folders.remove()


def profile_dir(folders, name):
    return os.path.join(data_root(folders), "profiles", name)


def write_profile(folders, name, version):
    """A profile as the launcher writes it, made before the launcher starts."""
    folder = profile_dir(folders, name)
    for sub in ("mods", "saves"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
    with open(os.path.join(folder, "profile.json"), "w") as f:
        f.write('{\n  "version": "%s"\n}\n' % version)


def add_image(user, path):
    answer = user.app.ipc_ok("add_roms", {"paths": [path]})
    check(answer["added"] == 1, f"add_roms of {path}: {answer!r}")


def section(user, label, exact=True):
    """A section of the current view, found by its heading (or the start of it:
    a heading may hold a button, whose text is part of its name)."""
    heading = {"role": "heading", "name": label} if exact else {"role": "heading", "contains": label}
    return user.find("section", has=heading, within=user.main())


def text_history(user, element):
    """Starts recording every text the element shows; read it with read_history."""
    user.app.js("""
        const el = arguments[0];
        const seen = [el.textContent.trim()];
        window.__e2eHistory = seen;
        new MutationObserver(() => {
          const t = el.textContent.trim();
          if (t !== seen[seen.length - 1]) seen.push(t);
        }).observe(el, {subtree: true, childList: true, characterData: true});""", element)


def read_history(user):
    return user.app.js("return window.__e2eHistory")


def settings_roms(binary):
    """A cartridge image dropped on the window is listed in Settings; a second drop
    with a refused file reports it; the remove button takes the entry off the list."""

    def prepare(folders):
        fixture("image", folders.path("roms", "black.nds"), "--code", "IRBO")
        with open(folders.path("roms", "notes.nds"), "w") as f:
            f.write("not a cartridge image\n")

    with launched(binary, prepare) as (user, folders, _):
        image, junk = folders.path("roms", "black.nds"), folders.path("roms", "notes.nds")
        main = user.navigate("Settings")
        roms = section(user, "ROMs")
        empty = user.wait_text(NO_ROMS, within=roms)

        outline = []
        user.drop_files([image], while_over=lambda: outline.append(user.app.js(
            "return getComputedStyle(arguments[0].closest('.window')).outlineStyle", empty)))
        check(outline == ["dashed"], f"while the file hovers the ROMs window its outline is {outline!r}, not dashed")
        user.toast("ROM added.")
        row = user.row("any", "Kelvari Black", within=roms)
        shown = user.text(row)
        for part in ("Kelvari Black", "English", "In use", "black.nds", "Modified"):
            check(part in shown, f"the ROM's row reads {shown!r}, without {part!r}")
        check(user.app.js("return arguments[0].querySelector('[title=\"' + arguments[1] + '\"]') !== null", row, image),
              "the row does not give the full path as the file name's tooltip")
        user.gone("any", NO_ROMS, within=roms)

        # A copy of the same dump and a file that is no image: one bad toast names
        # both, in the order dropped, and nothing is added.
        copy = folders.path("roms", "black copy.nds")
        shutil.copyfile(image, copy)
        wait_for(lambda: not any(t["text"] == "ROM added." for t in user.toasts()), 10, "the first toast to go")
        user.drop_files([copy, junk])
        user.toast("black copy.nds: the same dump is already in the list\n"
                   "notes.nds: That file is not Kelvari Black or White.", bad=True)
        check(len(user.all("listitem", within=roms)) == 1, "the refused drop changed the list")
        check([t for t in user.toasts() if t["text"] == "ROM added."] == [], "the refused drop said ROM added.")

        user.press("button", "Remove black.nds from list", within=row)
        user.wait_text(NO_ROMS, within=roms)
        check(user.app.ipc_ok("rom_library") == [], "the launcher still lists the image")
        check(os.path.exists(image), "removing the entry deleted the file")
        check(main is not None, "no main area")


def profiles_manage(binary):
    """A profile is created with the form, renamed in its row and copied."""
    with launched(binary) as (user, folders, _):
        user.navigate("Profiles")
        form = section(user, "New profile")
        name = user.find("textbox", "Name", within=form)
        create = user.find("button", "Create", within=form)
        check(user.state(create)["disabled"], "Create is enabled with an empty name")
        user.type(name, "Rowan")
        user.press("button", "Create", within=form)
        user.toast("Profile created.")
        listed = section(user, "Profiles")
        chosen = user.find("button", "Rowan", within=listed)
        wait_for(lambda: user.state(chosen)["current"] == "true", 10, "the new profile to be selected")
        check(user.state(name)["value"] == "", "the name field keeps the created name")
        check(os.path.isfile(os.path.join(profile_dir(folders, "Rowan"), "profile.json")), "no profile folder on disk")

        row = user.row("button", "Rowan", within=listed)
        user.press("button", "Rename Rowan", within=row)
        field = user.find("textbox", "New name for Rowan", within=listed)
        check(user.state(field)["value"] == "Rowan", "the rename field does not start with the name")
        user.type(field, "Mira\ue007")  # then Enter
        mira = user.find("button", "Mira", within=listed)
        user.gone("button", "Rowan", within=listed)
        wait_for(lambda: user.state(mira)["current"] == "true", 10, "the renamed profile to stay selected")
        check(os.path.isdir(profile_dir(folders, "Mira")) and not os.path.exists(profile_dir(folders, "Rowan")),
              "the profile folder was not renamed")

        row = user.row("button", "Mira", within=listed)
        user.press("button", "Copy Mira", within=row)
        user.toast("Profile copied.")
        copy = user.find("button", "Mira copy", within=listed)
        check(user.state(copy)["current"] is None, "the copy took the selection")
        check(os.path.isfile(os.path.join(profile_dir(folders, "Mira copy"), "profile.json")), "no copy on disk")
        names = [user.text(b) for b in user.all("button", within=listed) if user.app.js(
            "return arguments[0].title", b) == "Select profile"]
        check(names == ["Black", "White", "Mira", "Mira copy"] or sorted(names) == sorted(
            ["Black", "White", "Mira", "Mira copy"]), f"the rows are {names!r}")


def versions_install(binary):
    """Play sends a profile on a missing version to Versions, where the release is
    installed with its progress shown on its button; Play then offers it."""

    def prepare(folders):
        # Both fixed profiles name the release's version, so nothing installs by itself.
        for name in ("Black", "White"):
            write_profile(folders, name, "0.2.9")

    with launched(binary, prepare) as (user, folders, info):
        release = info["release"]
        main = user.main()
        user.wait_text("Version 0.2.9 is not installed.", within=main)
        user.find("any", "No version", within=main)
        user.press("button", "Install version", within=main)
        user.find("h1", "Versions", within=user.main())

        installed = section(user, "Installed")
        user.wait_text("None", within=installed)
        releases = section(user, "Releases")
        row = user.row("any", f"Orvex {release['tag']}", within=releases)
        size = f"{release['size'] / 1048576:.1f} MB"
        shown = user.text(row)
        check(size in shown and "2026" in shown and "Latest" in shown, f"the release row reads {shown!r}")
        button = user.find("button", f"Install Orvex {release['tag']}", within=row)
        check(user.app.js("return arguments[0].classList.contains('primary')", button),
              "the latest release's Install is not the primary button")

        text_history(user, button)
        user.click(button)
        user.find("any", "Installed", within=row, timeout=30)
        user.toast("Installed.")
        history = read_history(user)
        steps = ["Looking up the release", "Downloading the checksums", "Downloading orvex", "Unpacking"]
        shown_steps = [t for t in history if t in steps]
        check(history[0] == "Install" and shown_steps and all(
            steps.index(a) < steps.index(b) for a, b in zip(shown_steps, shown_steps[1:])),
              f"the button showed {history!r}, not the install's progress in order")
        check(history[1] in ["Installing"] + steps, f"the first text after the click was {history[1]!r}")

        user.wait_text("orvex 0.2.9", within=installed)
        user.find("any", "Newest", within=installed)
        user.find("button", "Remove orvex 0.2.9", within=installed)
        program = os.path.join(data_root(folders), "versions", "0.2.9")
        check(os.listdir(program) == ["orvex.AppImage"], f"the version folder holds {os.listdir(program)!r}")

        user.navigate("Play")
        main = user.main()
        user.find("any", "orvex 0.2.9", within=main)
        user.gone("any", "Version 0.2.9 is not installed.", within=main)
        for label in ("Remaster", "Classic"):
            check(not user.state(user.find("button", label, within=main))["disabled"], f"{label} is disabled")


def play_running(binary):
    """Classic starts the game: Play shows it running with the buttons disabled, and
    free again once the game ends."""

    def prepare(folders):
        install_stub(folders, "0.2.9")
        fixture("image", folders.path("roms", "black.nds"), "--code", "IRBO")

    with launched(binary, prepare) as (user, folders, _):
        add_image(user, folders.path("roms", "black.nds"))
        main = user.main()
        user.find("any", "orvex 0.2.9", within=main)
        record = os.path.join(profile_dir(folders, "Black"), "stubgame.record")
        end = os.path.join(profile_dir(folders, "Black"), "stubgame.end")
        try:
            classic = user.press("button", "Classic", within=main)
            wait_for(lambda: os.path.exists(record), 20, "the game to start")
            args = [line[4:] for line in read_text(record).splitlines() if line.startswith("arg ")]
            check("--two-screens" in args, f"Classic started the game with {args!r}")
            user.wait_text("Black is running.", within=main)
            remaster = user.find("button", "Remaster", within=main)
            check(user.state(classic)["disabled"] and user.state(remaster)["disabled"],
                  "the play buttons stay enabled while the game runs")
            # The Profiles view marks the row too.
            user.navigate("Profiles")
            user.find("any", "Running", within=user.row("button", "Black", within=user.main()))
            user.navigate("Play")
            main = user.main()
            user.wait_text("Black is running.", within=main)
        finally:
            open(end, "w").close()
        user.gone("any", "Black is running.", within=main, timeout=20)
        wait_for(lambda: not user.state(user.find("button", "Classic", within=main))["disabled"], 10,
                 "Classic to be enabled after the game ended")


def mods_catalog(binary):
    """A catalogue mod is installed from Get mods and switched off in the list."""
    with launched(binary) as (user, folders, info):
        main = user.navigate("Mods")
        check(user.state(user.find("combobox", "Profile", within=main))["option"] == "Black",
              "the Mods view does not show the selected profile")
        installed = section(user, "0 mods · 0 on")
        user.wait_text("No mods", within=installed)
        catalog = section(user, "Get mods")
        for mod in info["mods"]:
            user.find("listitem", has={"role": "any", "contains": mod["name"]}, within=catalog, timeout=30)
        lantern = user.find("listitem", has={"role": "any", "contains": "Lantern"}, within=catalog, timeout=30)
        check("Official" not in user.text(lantern), f"the Lantern row reads {user.text(lantern)!r}")
        user.press("button", "Install Lantern", within=lantern)
        user.toast("Lantern installed.", timeout=30)
        user.find("any", "Installed", within=lantern)

        installed = section(user, "1 mod · 1 on")
        switch = user.find("switch", "Lantern", within=installed)
        check(user.state(switch)["checked"] == "true", "the installed mod is not on")
        folder = profile_dir(folders, "Black")
        check(os.listdir(os.path.join(folder, "mods")) == ["Lantern"], "the mod is not in the profile's mods")

        user.click(switch)
        section(user, "1 mod · 0 on")
        wait_for(lambda: user.state(user.find("switch", "Lantern", within=user.main()))["checked"] == "false", 10,
                 "the switch to show off")
        check(os.listdir(os.path.join(folder, "mods")) == []
              and os.listdir(os.path.join(folder, "mods-disabled")) == ["Lantern"],
              "the disabled mod did not move to mods-disabled")
        check(user.app.js("return arguments[0].closest('li').classList.contains('dim')",
                          user.find("switch", "Lantern", within=user.main())), "the disabled mod's row is not dimmed")


def profile_data_move(binary):
    """Move... with a folder from the file dialog, confirmed with Move, moves the
    profile's game data and the row shows the new folder."""
    target = []

    def prepare(folders):
        extract = os.path.join(data_root(folders), "extract")
        os.makedirs(os.path.join(extract, "a", "0"))
        with open(os.path.join(extract, "orvex_manifest.json"), "w") as f:
            f.write("{}\n")
        with open(os.path.join(extract, "a", "0", "member.bin"), "wb") as f:
            f.write(bytes(range(256)) * 64)
        target.append(folders.path("game data"))
        os.makedirs(target[0])

    with launched(binary, prepare) as (user, folders, _):
        to = target[0]
        user.navigate("Profiles")
        listed = section(user, "Profiles")
        row = user.row("button", "White", within=listed)
        user.wait_text("Default", within=row)
        user.press("button", "Move game data of White", within=row)
        user.answer_file_dialog("Move game data to", to, folder=True)
        user.wait_text(f"Move game data to {to}?", within=row)
        user.press("button", "Move", within=row)
        extract = os.path.join(data_root(folders), "extract")
        user.toast(f"The data is now at {to}. The old copy at {extract} stays: other profiles use it.", timeout=30)
        user.wait_text(to, within=user.row("button", "White", within=section(user, "Profiles")))
        with open(os.path.join(to, "a", "0", "member.bin"), "rb") as f:
            check(f.read() == bytes(range(256)) * 64, "the moved data differs")
        profiles = {p["name"]: p for p in user.app.ipc_ok("overview")["profiles"]}
        check(profiles["White"]["dataRoot"] == to and profiles["Black"]["dataRoot"] == "",
              f"the profiles read {profiles!r}")


def mods_long_list(binary):
    """200 installed mods: scrolling reaches the last row at either zoom, whose switch
    turns the mod off with a click and on again with Space, keeping the focus; the
    focus follows a switched mod into the other group, and stays on its row when
    End scrolls the list away."""

    def prepare(folders):
        mods = os.path.join(profile_dir(folders, "Black"), "mods")
        for i in range(200):
            write_mod(os.path.join(mods, f"Mod {i:03d}"), f"Mod {i:03d}")

    with launched(binary, prepare) as (user, folders, _):
        folder = profile_dir(folders, "Black")
        for width, height, on in ((1280, 800, "200"), (1920, 1080, "199")):
            user.session.set_window_size(width, height)
            wait_for(lambda: user.zoom() == width / 1280, 10, f"the zoom at {width} x {height}")
            main = user.navigate("Mods")
            installed = section(user, f"200 mods · {on} on")
            rows = user.app.js("return arguments[0].querySelector('ul.rows')", installed)
            # A window's height at a time, as the wheel or Page Down scrolls, until it moves no further.
            reach = lambda: user.app.js("return arguments[0].scrollTop", rows)
            last = -1
            while reach() != last:
                last = reach()
                user.app.js("arguments[0].scrollBy(0, arguments[0].clientHeight)", rows)
                time.sleep(0.1)
            switch = user.find("switch", "Mod 199", within=installed)
            seen = user.app.js("""
                const [list, el] = arguments;
                const l = list.getBoundingClientRect(), r = el.closest('li').getBoundingClientRect();
                return r.top >= l.top - 1 && r.bottom <= l.bottom + 1;""", rows, switch)
            check(seen, f"at {width} x {height} the last row is not in view at the end of the wheel")
            if on == "200":
                user.click(switch)
                section(user, "200 mods · 199 on")
                wait_for(lambda: os.path.isdir(os.path.join(folder, "mods-disabled", "Mod 199")), 10,
                         "the last mod to be switched off")
            else:
                # Space on the focused switch: it is disabled while the change runs, and keeps the focus.
                user.app.js("arguments[0].focus()", switch)
                user.session.press_keys(" ")
                section(user, "200 mods · 200 on")
                wait_for(lambda: os.path.isdir(os.path.join(folder, "mods", "Mod 199")), 10,
                         "the last mod to be switched on")
                wait_for(lambda: user.app.js("""
                    const a = document.activeElement;
                    return a && a.getAttribute('aria-label') === 'Mod 199' && !a.disabled;"""), 10,
                         "the focus to stay on the switch")
            check(main is not None, "no main area")

        # Space on the first switch sends its mod to the other group, far outside the drawn
        # rows: the focus follows it there, so a second Space turns the same mod back on.
        installed = section(user, "200 mods · 200 on")
        rows = user.app.js("return arguments[0].querySelector('ul.rows')", installed)
        user.app.js("arguments[0].scrollTop = 0", rows)
        user.app.js("arguments[0].focus()", user.find("switch", "Mod 000", within=installed))
        in_view = """
            const [list, label, on] = arguments, a = document.activeElement;
            if (!a || a.getAttribute('aria-label') !== label || a.getAttribute('aria-checked') !== on || a.disabled) return false;
            const l = list.getBoundingClientRect(), r = a.closest('li').getBoundingClientRect();
            return r.top >= l.top - 1 && r.bottom <= l.bottom + 1;"""
        for on, count, where in (("false", "199", "mods-disabled"), ("true", "200", "mods")):
            user.session.press_keys(" ")
            section(user, f"200 mods · {count} on")
            wait_for(lambda: os.path.isdir(os.path.join(folder, where, "Mod 000")), 10, f"Mod 000 to be in {where}")
            wait_for(lambda: user.app.js(in_view, rows, "Mod 000", on), 10,
                     f"the focus on Mod 000's switch, in view, after it turned {'off' if on == 'false' else 'on'}")
        check(sorted(os.listdir(os.path.join(folder, "mods-disabled"))) == [], "another mod was switched")

        # End scrolls the list away from the focused row: that row stays drawn, and focused.
        user.session.press_keys("\ue010")
        wait_for(lambda: user.app.js("return arguments[0].scrollTop", rows) > 0, 10, "End to scroll the list")
        time.sleep(0.3)
        kept = user.app.js("""
            const a = document.activeElement;
            return a && a.isConnected ? a.getAttribute('aria-label') : null;""")
        check(kept == "Mod 000", f"after End the focus is on {kept!r}")


def small_png(side=16, seed=0):
    """A square PNG of one colour per seed, a few hundred bytes."""
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    colour = bytes(((seed * 67) % 256, (seed * 139) % 256, (seed * 211) % 256))
    rows = b"".join(b"\0" + colour * side for _ in range(side))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def write_mod(folder, name, icon_seed=None, extra=""):
    os.makedirs(folder, exist_ok=True)
    lines = f"name = {name}\n" + extra
    if icon_seed is not None:
        with open(os.path.join(folder, "icon.png"), "wb") as f:
            f.write(small_png(seed=icon_seed))
        lines += "icon = icon.png\n"
    with open(os.path.join(folder, "orvex_mod.txt"), "w") as f:
        f.write(lines)


def furnish(folders):
    """A launcher that has been used: a version, both games' images, saves, mods."""
    install_stub(folders, "0.2.9")
    fixture("image", folders.path("roms", "black.nds"), "--code", "IRBO")
    fixture("image", folders.path("roms", "white.nds"), "--code", "IRAO", "--seed", "7")
    saves = os.path.join(profile_dir(folders, "Black"), "saves")
    fixture("save", os.path.join(saves, "zidadivov.sav"), "--trainer", "ROWAN", "--species", "495", "--badges", "7")
    fixture("save", os.path.join(saves, "slots", "save2.sav"), "--trainer", "MIRA", "--species", "501")
    mods = os.path.join(profile_dir(folders, "Black"), "mods")
    write_mod(os.path.join(mods, "Brighter Nights"), "Brighter Nights", icon_seed=1)
    write_mod(os.path.join(mods, "Future Tweaks"), "Future Tweaks", extra="orvex = 9.0.0\n")
    write_mod(os.path.join(profile_dir(folders, "Black"), "mods-disabled", "Quiet Routes"), "Quiet Routes", icon_seed=2)
    write_profile(folders, "Rowan", "latest")


def furnish_running(user, folders):
    """What the page made with commands: images listed, a catalogue mod."""
    user.app.ipc_ok("add_roms", {"paths": [folders.path("roms")]})
    listed = user.app.ipc_ok("catalog_list")
    lantern = next(m for m in listed["mods"] if m["name"] == "Lantern")
    user.app.ipc_ok("catalog_install", {"profile": "Black", "index": lantern["index"], "id": lantern["id"]})


def view_ready(user, page):
    """Waits until a view shows its data (as furnished above); gives its main area."""
    main = user.navigate(page)
    if page == "Play":
        user.find("any", "orvex 0.2.9", within=main)
        user.find("any", "ROWAN", within=main)
        # The notes are left out of small windows; loaded, they are there all the same.
        wait_for(lambda: user.app.js("return document.querySelector('.play-notes:not([aria-busy])') !== null"), 20,
                 "the notes")
    elif page == "Profiles":
        user.find("button", "Rowan", within=main)
    elif page == "Versions":
        user.find("any", "Orvex v0.2.9", within=main)
    elif page == "Mods":
        user.find("switch", "Lantern", within=main)
        user.find("listitem", has={"role": "any", "contains": "Shiny"}, within=main, timeout=30)
    elif page == "Settings":
        user.find("any", "Kelvari White", within=main)
    # Pictures in (art, icons), fonts loaded, and the change painted.
    wait_for(lambda: user.app.js("return [...document.images].every((i) => i.complete)"), 20, "the pictures")
    user.session.execute_async("""
        const done = arguments[0];
        document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300))));""")
    return main


VIEWS = ("Play", "Profiles", "Versions", "Mods", "Settings")
THEMES = (("light", "Solvane (day)"), ("dark", "Nocthorn (night)"))
# A profile name as long as the launcher takes (40 characters), of wide letters
# with no space to wrap at.
LONG_NAME = "WANDERING_WYVERN_WARDEN_OF_THE_MOORLANDS"

# What spills out of its box, in the given roots (a view's main area, an open
# dialog): a box that clips or scrolls its content and is narrower than it (text
# cut with an ellipsis on purpose aside), and a box drawn past the edge of its
# panel (a window, a dialog that does not clip) with no clipping box between
# them. Gives up to five descriptions.
SPILLS = """
    const describe = (el) => {
      const classes = typeof el.className === 'string' && el.className.trim()
        ? '.' + el.className.trim().split(/\\s+/).join('.') : '';
      return `${el.tagName.toLowerCase()}${classes} "${el.textContent.trim().slice(0, 30)}"`;
    };
    const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    const clips = (s) => s.overflowX !== 'visible' || s.overflowY !== 'visible';
    const found = [];
    for (const root of arguments) {
      for (const el of [root, ...root.querySelectorAll('*')]) {
        const s = getComputedStyle(el);
        if (!shown(el) || s.overflowX === 'visible' || s.textOverflow === 'ellipsis') continue;
        if (el.scrollWidth > el.clientWidth + 1)
          found.push(`${describe(el)} holds ${el.scrollWidth} px in ${el.clientWidth}`);
      }
      const panels = [...root.querySelectorAll('.window, dialog[open]')];
      if (root.matches('.window, dialog[open]')) panels.push(root);
      for (const panel of panels) {
        const edge = panel.getBoundingClientRect();
        const walk = (parent) => {
          for (const el of parent.children) {
            if (!shown(el)) continue;
            const r = el.getBoundingClientRect();
            const out = Math.max(edge.left - r.left, r.right - edge.right, edge.top - r.top, r.bottom - edge.bottom);
            if (r.width > 0 && r.height > 0 && out > 1)
              found.push(`${describe(el)} sticks ${Math.round(out)} px out of ${describe(panel)}`);
            if (!clips(getComputedStyle(el))) walk(el);
          }
        };
        // A panel that scrolls or clips holds its rows within it (its width is checked above).
        if (!clips(getComputedStyle(panel))) walk(panel);
      }
    }
    return found.slice(0, 5);"""


def spills(user, *roots):
    return user.app.js(SPILLS, *roots)


def furnish_long(folders):
    """The used launcher of `furnish` with 200 installed mods (the catalogue mod
    installed later among them) and a profile whose name is as long as names get."""
    furnish(folders)
    mods = os.path.join(profile_dir(folders, "Black"), "mods")
    for i in range(196):
        write_mod(os.path.join(mods, f"Mod {i:03d}"), f"Mod {i:03d}")
    write_profile(folders, LONG_NAME, "latest")
    fixture("save", os.path.join(profile_dir(folders, LONG_NAME), "saves", "zidadivov.sav"), "--trainer", "WREN",
            "--species", "495", "--badges", "3")


def screenshots(binary):
    """Each view in both themes at 640 x 480, 1280 x 800 and 1920 x 1080 with long
    lists (300 catalogue mods, some of which cannot be installed, 200 installed
    mods, 200 releases) and a profile of the longest name, saved to ORVEX_E2E_SHOTS
    to be looked at (without it they are checked and not kept); the views show no
    failure, nothing wider than the window or spilling out of its box or panel, no
    list row shorter than its content, and the first two cartridge images in view."""
    kept = os.environ.get("ORVEX_E2E_SHOTS")
    with tempfile.TemporaryDirectory(prefix="orvex-shots-") as scratch:
        shots = kept or scratch
        os.makedirs(shots, exist_ok=True)
        print(f"screenshots in {shots}", flush=True)
        take_screenshots(binary, shots)


def take_screenshots(binary, shots):
    with launched(binary, furnish_long, ("--releases", "199", "--mods", "298")) as (user, folders, _):
        furnish_running(user, folders)
        for theme, label in THEMES:
            for width, height in ((1280, 800), (640, 480), (1920, 1080)):
                user.session.set_window_size(width, height)
                wait_for(lambda: user.app.js("return [innerWidth, innerHeight]") == [width, height], 10,
                         f"a {width} x {height} window")
                # The zoom rule: 1 up to 1280 x 800, 1.5 at 1920 x 1080.
                wait_for(lambda: user.zoom() == max(1, width / 1280), 10, f"the zoom at {width} x {height}")
                if width == 1280:
                    user.navigate("Settings")
                    user.choose(user.find("combobox", "Theme", within=user.main()), label)
                    wait_for(lambda: user.app.js("return document.documentElement.dataset.theme") == theme, 10,
                             f"the {theme} theme")
                for page in VIEWS:
                    main = view_ready(user, page)
                    # The start's update check fails against the stand-in; its toast goes by.
                    wait_for(lambda: not user.toasts(), 15, "the toasts to go")
                    alerts = [user.text(a) for a in user.all("alert", within=main)]
                    check(alerts == [], f"{page} shows failures: {alerts!r}")
                    wide = user.app.js("""
                        const main = arguments[0];
                        return main.scrollWidth > main.clientWidth + 1 ? [main.scrollWidth, main.clientWidth] : null;""",
                                       main)
                    check(wide is None, f"{page} at {width} x {height} ({theme}) is wider than its area: {wide!r}")
                    spilt = spills(user, main)
                    check(spilt == [], f"{page} at {width} x {height} ({theme}) spills: {spilt!r}")
                    squeezed = user.app.js("""
                        return [...arguments[0].querySelectorAll('.rows > li:not(.spacer)')]
                          .filter((li) => li.scrollHeight > li.clientHeight + 1)
                          .map((li) => [li.textContent.slice(0, 40), li.clientHeight, li.scrollHeight]).slice(0, 3);""",
                                           main)
                    check(squeezed == [], f"{page} at {width} x {height} has rows shorter than their content: {squeezed!r}")
                    # The pointer rests on the page's button just clicked; it keeps the current look.
                    current = user.app.js("""
                        const b = document.querySelector('nav [aria-current="true"]');
                        return [b.textContent, getComputedStyle(b).backgroundImage];""")
                    check(current[0] == page and "gradient" in current[1],
                          f"the current page's button at {width} x {height} ({theme}): {current!r}")
                    if page == "Settings":
                        hidden = user.app.js("""
                            const list = arguments[0].querySelector('.roms .rows'), l = list.getBoundingClientRect();
                            return [...list.children].slice(0, 2).filter((li) => {
                              const r = li.getBoundingClientRect();
                              return r.top < l.top - 1 || r.bottom > l.bottom + 1;
                            }).map((li) => li.textContent.slice(0, 30));""", main)
                        check(hidden == [], f"Settings at {width} x {height} hides ROM rows: {hidden!r}")
                    if page == "Mods":
                        # The first catalogue row that cannot be installed, in view for the picture.
                        user.app.js("""
                            const b = [...arguments[0].querySelectorAll('.mods-catalog button')]
                              .find((b) => b.textContent === 'Unavailable');
                            const list = b.closest('ul');
                            list.scrollTop += b.closest('li').getBoundingClientRect().top - list.getBoundingClientRect().top;""",
                                    main)
                    with open(os.path.join(shots, f"{page.lower()}-{width}x{height}-{theme}.png"), "wb") as f:
                        f.write(user.session.screenshot())
                long_name(user, shots, f"{width}x{height}-{theme}")


def pick(user, select, value):
    """Chooses an option as the user's choice does; the driver's click on an option
    misses under the root's zoom (see User.pointer_click)."""
    user.app.js("""
        const [select, value] = arguments;
        select.value = value;
        select.dispatchEvent(new Event('change', {bubbles: true}));""", select, value)
    wait_for(lambda: user.state(select)["value"] == value, 10, f"the option {value} to be chosen")


def long_name(user, shots, size):
    """The longest profile name chosen in Play: its saves header and the join
    dialog of an invite keep to their panels; then Black is chosen again."""
    main = user.navigate("Play")
    pick(user, user.find("combobox", "Profile", within=main), LONG_NAME)
    user.find("any", "WREN", within=main)
    saves = user.find("region", "Saves", within=main)
    head = user.find("heading", f"Saves in {LONG_NAME}", within=saves)
    check(user.app.js("return arguments[0].title", head) == f"Saves in {LONG_NAME}",
          "the saves header does not give the whole name as its title")
    count = user.find("any", "1 save", within=saves)
    shown = user.app.js("""
        const [count, panel] = arguments;
        const c = count.getBoundingClientRect(), p = panel.getBoundingClientRect();
        return c.width > 0 && c.left >= p.left && c.right <= p.right;""", count, saves)
    check(shown, f"the save count is out of sight at {size}")
    spilt = spills(user, main)
    check(spilt == [], f"Play with a {len(LONG_NAME)}-character profile at {size} spills: {spilt!r}")
    with open(os.path.join(shots, f"play-long-name-{size}.png"), "wb") as f:
        f.write(user.session.screenshot())

    user.app.ipc_ok("plugin:event|emit", {"event": "invite", "payload": "LONG42"})
    dialog = user.find("dialog", "Join game LONG42")
    picker = user.find("combobox", "Profile", within=dialog)
    check(user.state(picker)["value"] == LONG_NAME, "the join dialog does not offer the selected profile")
    check(LONG_NAME in (user.app.js("return arguments[0].title", picker) or ""),
          "the join dialog's profile does not give the whole name as its title")
    spilt = spills(user, dialog)
    check(spilt == [], f"the join dialog with a {len(LONG_NAME)}-character profile at {size} spills: {spilt!r}")
    with open(os.path.join(shots, f"join-long-name-{size}.png"), "wb") as f:
        f.write(user.session.screenshot())
    user.press("button", "Cancel", within=dialog)
    user.gone("dialog", "Join game LONG42")
    pick(user, user.find("combobox", "Profile", within=user.main()), "Black")
    user.find("any", "ROWAN", within=user.main())


# case name -> (function, needs WebKitWebDriver)
CASES = {
    "page_settings_roms": (settings_roms, True),
    "page_profiles": (profiles_manage, True),
    "page_versions_install": (versions_install, True),
    "page_play_running": (play_running, True),
    "page_mods_catalog": (mods_catalog, True),
    "page_mods_long_list": (mods_long_list, True),
    "page_profile_data_move": (profile_data_move, True),
    "page_screenshots": (screenshots, True),
}

__all__ = ["CASES", "TestFailure"]
