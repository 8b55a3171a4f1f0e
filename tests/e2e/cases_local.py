"""End-to-end cases for what the launcher does with the user's own files: the
cartridge list and its art, playing a profile with the stub game program, and the
saves and game data of a profile.

The synthetic files come from orvex_fixture_tool and the game program is
orvex_stubgame; CTest names both in ORVEX_E2E_FIXTURE_TOOL and ORVEX_E2E_STUBGAME."""

import json
import os
import shutil
import struct
import subprocess

from harness import TAP_EVENTS, DataFolders, Launcher, TestFailure, check, wait_for

PNG_SIGNATURE = bytes([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A])


def tool(variable):
    path = os.environ.get(variable, "")
    if not path or not os.access(path, os.X_OK):
        raise TestFailure(f"{variable} does not name an executable file ({path!r})")
    return path


def fixture(*args):
    """Runs orvex_fixture_tool (image OUT ... or save OUT ...); gives OUT."""
    out = args[1]
    os.makedirs(os.path.dirname(out), exist_ok=True)
    done = subprocess.run([tool("ORVEX_E2E_FIXTURE_TOOL"), *args], capture_output=True, text=True, timeout=60)
    check(done.returncode == 0, f"orvex_fixture_tool {' '.join(args)}: {done.stderr}")
    return out


def data_root(folders):
    return os.path.join(folders.data, "orvex")


def install_stub(folders, version_id):
    """Installs the stub game program as an installed version's program."""
    folder = os.path.join(data_root(folders), "versions", version_id)
    os.makedirs(folder, exist_ok=True)
    exe = os.path.join(folder, "orvex")
    shutil.copyfile(tool("ORVEX_E2E_STUBGAME"), exe)
    os.chmod(exe, 0o755)
    return exe


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def png_size(data):
    """(width, height) from a PNG's header chunk."""
    check(bytes(data[:8]) == PNG_SIGNATURE, f"not PNG bytes: {bytes(data[:16])!r}")
    check(bytes(data[12:16]) == b"IHDR", "the PNG does not start with its header chunk")
    return struct.unpack(">II", bytes(data[16:24]))


def add_image(app, path):
    answer = app.ipc_ok("add_roms", {"paths": [path]})
    check(answer["added"] == 1 and answer["refused"] == [], f"add_roms of {path}: {answer!r}")


def rom_library(binary):
    """add_roms, rom_library, cover_art and remove_rom on a synthetic image."""
    folders = DataFolders()
    image = fixture("image", folders.path("roms", "black.nds"), "--code", "IRBO")
    junk = folders.path("roms", "notes.nds")
    with open(junk, "w") as f:
        f.write("not a cartridge image\n")
    row = {"path": image, "game": "black", "language": "English", "status": "modified", "name": None,
           "inUse": True}

    with Launcher(binary, folders) as app:
        check(app.ipc_ok("rom_library") == [], "a fresh launcher lists images")

        # A folder stands for its ".nds" files: the image is added, the other refused.
        answer = app.ipc_ok("add_roms", {"paths": [folders.path("roms")]})
        want = {"library": [row], "added": 1,
                "refused": ["notes.nds: That file is not Kelvari Black or White."]}
        check(answer == want, f"add_roms answered {answer!r}, want {want!r}")
        check(app.ipc_ok("rom_library") == [row], "rom_library after add_roms")
        stored = json.loads(read_text(os.path.join(data_root(folders), "launcher", "settings.json")))
        check([r.get("path") for r in stored.get("roms", [])] == [image], f"settings.json holds {stored!r}")
        # Added again it is already listed: nothing changes and nothing is refused.
        again = app.ipc_ok("add_roms", {"paths": [image]})
        check(again == {"library": [row], "added": 0, "refused": []}, f"add_roms a second time: {again!r}")

        # The synthetic image carries the Black cover species' battle sprite; no
        # image of White is listed.
        cover = app.ipc_ok("cover_art", {"game": "black"})
        check(isinstance(cover, list) and cover, f"cover_art black answered {str(cover)[:200]}")
        # The whole 32 x 32 sprite, not cropped.
        check(png_size(cover) == (32, 32), f"cover_art black is {png_size(cover)}")
        check(app.ipc_ok("cover_art", {"game": "white"}) is None, "cover_art white without a White image")

        kind, text = app.ipc("add_roms", {"paths": image})
        check(kind == "err" and text.startswith("invalid args `paths` for command `add_roms`: "),
              f"add_roms with a text for paths: {(kind, text)!r}")

        check(app.ipc_ok("remove_rom", {"path": image}) == [], "remove_rom answer")
        check(app.ipc_ok("rom_library") == [], "rom_library after remove_rom")
        check(app.ipc_ok("cover_art", {"game": "black"}) is None, "cover_art after remove_rom")
        check(os.path.exists(image), "remove_rom deleted the file itself")
    folders.remove()


def play_profile(binary):
    """create_profile, overview and play with the stub game program; a second play is refused while it runs."""
    folders = DataFolders()
    image = fixture("image", folders.path("roms", "black.nds"), "--code", "IRBO")
    install_stub(folders, "1.0.0")
    name = "Trainer"
    profile_dir = os.path.join(data_root(folders), "profiles", name)
    handler = 90101
    record_path = os.path.join(profile_dir, "stubgame.record")

    with Launcher(binary, folders) as app:
        created = app.ipc_ok("create_profile", {"name": name, "version": "1.0.0"})
        check(isinstance(created, dict) and created.get("name") == name and created.get("version") == "1.0.0",
              f"create_profile answered {created!r}")
        refused = app.ipc("play", {"name": name})
        check(refused == ("err", "This profile plays Black, English, and there is no ROM yet. Add one in Settings, ROMs."),
              f"play without an image: {refused!r}")
        check(not os.path.exists(record_path), "the game started without an image")
        add_image(app, image)
        # Names are unique regardless of letter case.
        refused = app.ipc("create_profile", {"name": name.lower(), "version": "1.0.0"})
        check(refused == ("err", f"A profile named {name.lower()} exists."), f"a second profile: {refused!r}")

        overview = app.ipc_ok("overview")
        listed = {p["name"]: p for p in overview["profiles"]}
        check(name in listed, f"overview lists {sorted(listed)}")
        # Empty game and language mean English Black, which the one image plays.
        check(listed[name] == {"name": name, "version": "1.0.0", "dataRoot": "", "language": "", "game": ""},
              f"the new profile is {listed[name]!r}")
        check(overview["installed"] == ["1.0.0"] and overview["running"] == [], f"overview: {overview!r}")

        app.js(TAP_EVENTS, handler)
        app.ipc_ok("plugin:event|listen", {"event": "running-changed", "target": {"kind": "Any"}, "handler": handler})

        end_file = os.path.join(profile_dir, "stubgame.end")
        told_to_end = False
        try:
            started = app.ipc_ok("play", {"name": name})
            check(started == {"version": "1.0.0"}, f"play answered {started!r}")
            wait_for(lambda: os.path.exists(record_path), 20, "the stub game to start")
            args = [line[4:] for line in read_text(record_path).splitlines() if line.startswith("arg ")]
            # English Black keeps the game's own data folder: no --data-root.
            check(args == ["--profile-dir", profile_dir, "--window", "--two-screens"],
                  f"the game was started with {args!r}")
            config = read_text(os.path.join(data_root(folders), "config.txt"))
            check(f"rom={image}\n" in config, f"config.txt does not name the image: {config!r}")

            check(app.ipc_ok("overview")["running"] == [name], "overview while the game runs")
            refused = app.ipc("play", {"name": name})
            check(refused == ("err", f"{name} is running. Close the game first."), f"a second play: {refused!r}")

            # The game ends: the page hears of it and the profile is free again.
            open(end_file, "w").close()
            told_to_end = True
            events = wait_for(lambda: app.js("return window.__e2eEvents"), 20, "the running-changed event")
            check(all(e.get("event") == "running-changed" and e.get("payload") is None for e in events),
                  f"events delivered: {events!r}")
            wait_for(lambda: app.ipc_ok("overview")["running"] == [], 10, "the profile to stop running")
        finally:
            # A failed check must not leave the game waiting for its two minutes.
            if os.path.exists(record_path) and not told_to_end:
                open(end_file, "w").close()
    folders.remove()


def saves_and_data(binary):
    """saves lists a profile's save files, set_current_save writes slot.txt, move_profile_data moves the data."""
    folders = DataFolders()
    root = data_root(folders)
    name = "Saver"
    saves_dir = os.path.join(root, "profiles", name, "saves")

    with Launcher(binary, folders) as app:
        app.ipc_ok("create_profile", {"name": name, "version": "latest"})
        check(app.ipc_ok("saves", {"profile": name}) == [], "a new profile lists saves")

        fixture("save", os.path.join(saves_dir, "zidadivov.sav"), "--trainer", "ROWAN", "--species", "495")
        fixture("save", os.path.join(saves_dir, "slots", "save2.sav"), "--trainer", "MIRA", "--badges", "7")
        rows = app.ipc_ok("saves", {"profile": name})
        check([(r["slot"], r["trainer"]) for r in rows] == [(1, "ROWAN"), (2, "MIRA")], f"saves answered {rows!r}")
        first = rows[0]
        check(first["game"] == "black" and first["badges"] == 2 and first["badgeBits"] == 5,
              f"slot 1 reads as {first!r}")
        check([m["species"] for m in first["party"]] == [495], f"slot 1's party: {first['party']!r}")
        check(rows[1]["badges"] == 3, f"slot 2 reads as {rows[1]!r}")

        check(app.ipc_ok("set_current_save", {"profile": name, "slot": 2}) is None, "set_current_save answer")
        check(read_text(os.path.join(saves_dir, "slot.txt")) == "2\n", "slot.txt after choosing slot 2")
        rows = app.ipc_ok("saves", {"profile": name})
        check([r["current"] for r in rows] == [False, True], f"current marks after the choice: {rows!r}")
        refused = app.ipc("set_current_save", {"profile": name, "slot": 7})
        check(refused == ("err", "Slot 7 holds no save."), f"set_current_save of an empty slot: {refused!r}")
        check(read_text(os.path.join(saves_dir, "slot.txt")) == "2\n", "the refusal changed slot.txt")

        # The game's data in its default folder, which every new profile shares.
        extract = os.path.join(root, "extract")
        os.makedirs(os.path.join(extract, "a", "0"), exist_ok=True)
        with open(os.path.join(extract, "orvex_manifest.json"), "w") as f:
            f.write("{}\n")
        with open(os.path.join(extract, "a", "0", "member.bin"), "wb") as f:
            f.write(bytes(range(256)) * 64)

        refused = app.ipc("move_profile_data", {"name": name, "to": "relative/folder"})
        check(refused == ("err", "The folder must be a full path."), f"a relative target: {refused!r}")

        # Shared with the default profile: copied, and the old copy stays.
        first_target = folders.path("moved-1")
        answer = app.ipc_ok("move_profile_data", {"name": name, "to": first_target})
        check(answer == f"The data is now at {first_target}. The old copy at {extract} stays: other profiles use it.",
              f"the first move answered {answer!r}")
        with open(os.path.join(first_target, "a", "0", "member.bin"), "rb") as f:
            check(f.read() == bytes(range(256)) * 64, "the copied data differs")
        check(os.path.exists(os.path.join(extract, "orvex_manifest.json")), "the shared data was taken away")

        # Now the profile's own: moved as a whole.
        second_target = folders.path("moved-2")
        answer = app.ipc_ok("move_profile_data", {"name": name, "to": second_target})
        check(answer == f"The data is now at {second_target}.", f"the second move answered {answer!r}")
        check(os.path.exists(os.path.join(second_target, "a", "0", "member.bin")), "the moved data is missing")
        check(not os.path.exists(first_target), "the old folder is still there after the move")
        profiles = {p["name"]: p for p in app.ipc_ok("overview")["profiles"]}
        check(profiles[name]["dataRoot"] == second_target, f"the profile now reads {profiles[name]!r}")

        # Never into the launcher's own folders, which its other work clears.
        inside = os.path.join(root, "versions", "0.9.0")
        refused = app.ipc("move_profile_data", {"name": name, "to": inside})
        check(refused == ("err", f"{inside} is part of the launcher's own data. Choose a folder outside {root}."),
              f"a target in the data root: {refused!r}")
        check(not os.path.exists(inside), "the refused move made its target")

        # What a launcher killed between the rename and the setting leaves: the data at
        # the new folder, the profile naming the old one, the move's intent beside it.
        # The next listing points the profile at the data.
        third_target = folders.path("moved-3")
        os.rename(second_target, third_target)
        intent = os.path.join(root, "profiles", name, "data-move.json")
        with open(intent, "w") as f:
            json.dump({"from": second_target, "to": third_target, "was": second_target}, f)
        profiles = {p["name"]: p for p in app.ipc_ok("overview")["profiles"]}
        check(profiles[name]["dataRoot"] == third_target, f"after the killed move the profile reads {profiles[name]!r}")
        check(not os.path.exists(intent), "the finished move's intent is still there")
    folders.remove()


def pipes_where_files_belong(binary):
    """Named pipes where profile.json and a mod's orvex_mod.txt and quillane.json belong:
    every command still answers, and the files read as missing."""
    folders = DataFolders()
    profiles = os.path.join(folders.data, "orvex", "profiles")
    mod = os.path.join(profiles, "White", "mods", "Piped")
    os.makedirs(mod)
    for name in ("orvex_mod.txt", "quillane.json"):
        os.mkfifo(os.path.join(mod, name))
    os.makedirs(os.path.join(profiles, "Black"))
    os.mkfifo(os.path.join(profiles, "Black", "profile.json"))
    with Launcher(binary, folders) as app:
        rows = app.ipc_ok("mods_list", {"profile": "White"})
        shown = [(r["folder"], r["hasManifest"], r["catalogId"]) for r in rows]
        check(shown == [("Piped", False, None)], f"mods_list answered {rows!r}")
        black = [p for p in app.ipc_ok("overview")["profiles"] if p["name"] == "Black"]
        check(len(black) == 1, f"overview lists Black {black!r}")
        check(app.ipc_ok("mods_list", {"profile": "White"}) == rows, "a later mods_list answered differently")
    folders.remove()


# case name -> (function, needs WebKitWebDriver)
CASES = {
    "rom_library": (rom_library, True),
    "play_profile": (play_profile, True),
    "saves_and_data": (saves_and_data, True),
    "pipes_where_files_belong": (pipes_where_files_belong, True),
}
