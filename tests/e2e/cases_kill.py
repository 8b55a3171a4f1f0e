"""The launcher killed in the middle of work that builds or removes a folder (a
catalogue update of a many-file mod, adding a many-file package, creating a
profile, duplicating or deleting a many-file profile, removing a many-file mod or
version): after a restart the mod,
profile or version is the old one or the new one (or gone), complete, and no staging
folder is listed or left once its kind is listed again.
Each row kills the launcher at one moment of the work: the moment is a state of
the disk the test waits for, so the rows spread over the work however fast the
machine is."""

import json
import os
import shutil
import signal
import threading
import time
import zipfile

from cases_net import NetFolders, StandIn, listing
from harness import Launcher, check, launcher_pids

FILES = 1500  # per mod or profile: enough that each kill lands inside the work

# Starts a command without waiting for its answer.
SEND = """
const [cmd, args] = arguments;
window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({cmd, args})).catch(() => {});
"""


def hidden(folder):
    return [n for n in listing(folder) or [] if n.startswith(".")]


def count_in(folder, sub):
    """Files in `sub` of the first hidden folder of `folder` (a staging folder)."""
    for name in hidden(folder):
        try:
            return len(os.listdir(os.path.join(folder, name, sub)))
        except OSError:
            pass
    return 0


def write_tree(folder, files):
    for rel, text in files.items():
        path = os.path.join(folder, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def read_tree(folder):
    """{relative path: text} of every file below the folder, None when it is missing."""
    if not os.path.isdir(folder):
        return None
    out = {}
    for top, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(top, n)
            with open(path) as f:
                out[os.path.relpath(path, folder)] = f.read()
    return out


def ignore_errors(f, *args):
    try:
        f(*args)
    except Exception:  # the launcher is killed under it
        pass


def state_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    return stat[stat.rindex(")") + 2]


def kill_at(app, binary, folders, cmd, args, reached, done, timeout=20):
    """Sends the command and lets the launcher run in small slices, looking at the
    disk only while it is stopped, until `reached()`; then kills it. The kill point
    is a state of the disk, however busy the machine. `done()` ends the wait early
    (the work ended before the point)."""
    pids = list(launcher_pids(binary, folders))
    check(len(pids) == 1, f"one launcher should run, found {pids!r}")
    pid = pids[0]
    # A command of the UI thread holds the driver's answer until it ends: sent from a
    # thread of its own, so the disk is watched meanwhile.
    sender = threading.Thread(target=lambda: ignore_errors(app.js, SEND, cmd, args), daemon=True)
    sender.start()
    deadline = time.monotonic() + timeout
    hit = False
    while time.monotonic() < deadline:
        os.kill(pid, signal.SIGSTOP)
        while state_of(pid) not in ("T", "t", None):
            time.sleep(0.0002)
        hit = reached()
        if hit or done():
            break
        os.kill(pid, signal.SIGCONT)
        time.sleep(0.002)
    os.kill(pid, signal.SIGKILL)
    sender.join(30)
    print(f"{cmd}: killed {'at the point' if hit else 'after the work'}")


def marker_version(folder):
    try:
        with open(os.path.join(folder, "quillane.json")) as f:
            return json.load(f).get("version")
    except (OSError, ValueError):
        return None


def catalogue_update(hub, folders):
    """A catalogue mod installed at 1.0.0 (FILES // 2 files) updated to 2.0.0 (FILES files)."""
    profile = os.path.join(folders.data, "orvex", "profiles", "Black")
    mods = os.path.join(profile, "mods")
    target = os.path.join(mods, "Many")
    old = {f"data/old-{i}.txt": f"old {i}" for i in range(FILES // 2)}
    new = {f"data/new-{i}.txt": f"new {i}" for i in range(FILES)}
    for tree in (old, new):
        tree["orvex_mod.txt"] = "name = Many\n"
    index = next(i for i, m in enumerate(hub.info["mods"]) if m["id"] == "quillane/many")

    def prepare(app):
        shutil.rmtree(target, ignore_errors=True)
        write_tree(target, {**old, "quillane.json": json.dumps({"id": "quillane/many", "version": "1.0.0"})})
        return "catalog_install", {"profile": "Black", "index": index}

    def verify(app, what):
        # The mods listing clears the mod's leftovers, the catalogue's its download folder.
        listed = [(r["folder"], r["version"]) for r in app.ipc_ok("mods_list", {"profile": "Black"})]
        app.ipc_ok("catalog_list")
        tree = read_tree(target) or {}
        version = json.loads(tree.pop("quillane.json", "{}")).get("version")
        check((version, tree) in (("1.0.0", old), ("2.0.0", new)),
              f"killed at {what}: mods/Many is neither the old nor the new version ({len(tree)} files, {version})")
        check(listed == [("Many", version)], f"killed at {what}: mods_list answered {listed!r}")
        check(hidden(mods) == [] and not os.path.exists(os.path.join(profile, ".quillane-download")),
              f"killed at {what}: left after listing: {hidden(mods)!r} {listing(profile)!r}")

    return {"prepare": prepare, "verify": verify, "done": lambda: marker_version(target) == "2.0.0", "points": {
        "downloaded": lambda: os.path.exists(os.path.join(profile, ".quillane-download", "mod.bw")),
        "a third unpacked": lambda: count_in(mods, "data") >= FILES // 3,
        # The new folder swapped in, the old one under a hidden name, being removed.
        "old swapped out": lambda: os.path.exists(os.path.join(target, "data", "new-0.txt")) and hidden(mods) != [],
    }}


def package_add(hub, folders):
    """A package of FILES files added to a profile."""
    package = folders.path("Big.bw")
    files = {f"data/f-{i}.txt": f"file {i}" for i in range(FILES)}
    files["orvex_mod.txt"] = "name = Big\n"
    with zipfile.ZipFile(package, "w") as z:
        for name, text in files.items():
            z.writestr(name, text)
    mods = os.path.join(folders.data, "orvex", "profiles", "White", "mods")
    target = os.path.join(mods, "Big")

    def prepare(app):
        shutil.rmtree(target, ignore_errors=True)
        return "mods_add", {"profile": "White", "path": package}

    def verify(app, what):
        listed = [r["folder"] for r in app.ipc_ok("mods_list", {"profile": "White"})]
        tree = read_tree(target)
        check(tree in (None, files), f"killed at {what}: mods/Big holds {len(tree or {})} files")
        check(listed == (["Big"] if tree else []), f"killed at {what}: mods_list answered {listed!r}")
        check(hidden(mods) == [], f"killed at {what}: left after listing: {hidden(mods)!r}")
        if tree is None:  # nothing was added, so it can be added now
            check(app.ipc_ok("mods_add", {"profile": "White", "path": package}) == "Big", "adding it after the kill")
            check(read_tree(target) == files, f"killed at {what}: the add after it is incomplete")

    return {"prepare": prepare, "verify": verify, "done": lambda: os.path.exists(target), "points": {
        "half unpacked": lambda: count_in(mods, "data") >= FILES // 2,
    }}


def removal(folder, name, files, command, args, listed):
    """An item of FILES files (a mod, a version) removed from `folder`; `listed(app)`
    gives the names listed after a restart (that listing clears what a kill left)."""
    target = os.path.join(folder, name)

    def prepare(app):
        shutil.rmtree(target, ignore_errors=True)
        write_tree(target, files)
        return command, args

    def verify(app, what):
        names = listed(app)
        tree = read_tree(target)
        check(tree in (None, files), f"killed at {what}: {name} holds {len(tree or {})} files")
        check((name in names) == (tree is not None), f"killed at {what}: the listing answered {names!r}")
        check(hidden(folder) == [], f"killed at {what}: left after listing: {hidden(folder)!r}")

    sub = next(iter(files)).split("/")[0]

    def left():
        """Files still in `sub`, under the item's name or a hidden one."""
        try:
            return len(os.listdir(os.path.join(target, sub)))
        except OSError:
            return count_in(folder, sub)

    return {"prepare": prepare, "verify": verify, "done": lambda: not os.path.exists(target) and hidden(folder) == [],
            "points": {"a third removed": lambda: left() <= FILES * 2 // 3}}


def mod_remove(hub, folders):
    files = {f"data/f-{i}.txt": f"file {i}" for i in range(FILES)}
    files["orvex_mod.txt"] = "name = Gone\n"
    return removal(os.path.join(folders.data, "orvex", "profiles", "White", "mods"), "Gone", files, "mods_remove",
                   {"profile": "White", "folder": "Gone"},
                   lambda app: [r["folder"] for r in app.ipc_ok("mods_list", {"profile": "White"})])


def version_remove(hub, folders):
    files = {f"lib/f-{i}.txt": f"file {i}" for i in range(FILES)}
    files["orvex"] = "#!/bin/sh\n"

    def listed(app):
        installed = app.ipc_ok("overview")["installed"]
        app.ipc("list_remote")  # clears what killed work left among the versions
        return installed

    return removal(os.path.join(folders.data, "orvex", "versions"), "0.9.0", files, "remove_version",
                   {"id": "0.9.0"}, listed)


def profile_names(app):
    return [p["name"] for p in app.ipc_ok("overview")["profiles"]]


def profile_create(hub, folders):
    """A new profile created: listed whole (profile.json, mods, saves) or not at all."""
    profiles = os.path.join(folders.data, "orvex", "profiles")
    target = os.path.join(profiles, "Fresh")

    def whole():
        return all(os.path.exists(os.path.join(target, n)) for n in ("profile.json", "mods", "saves"))

    def prepare(app):
        shutil.rmtree(target, ignore_errors=True)
        return "create_profile", {"name": "Fresh", "version": "0.2.9"}

    def verify(app, what):
        names = profile_names(app)
        made = os.path.exists(target)
        check(not made or whole(), f"killed at {what}: Fresh holds only {listing(target)!r}")
        check(("Fresh" in names) == made, f"killed at {what}: the profiles listed are {names!r}")
        if made:
            with open(os.path.join(target, "profile.json")) as f:
                check(json.load(f).get("version") == "0.2.9", f"killed at {what}: Fresh lost its version")
        check(hidden(profiles) == [], f"killed at {what}: left after listing: {hidden(profiles)!r}")

    return {"prepare": prepare, "verify": verify, "done": whole, "points": {
        # Made, but not yet whole where the listing can see it.
        "half made": lambda: hidden(profiles) != [] or (os.path.exists(target) and not whole()),
    }}


def profile_delete(hub, folders):
    """A profile of 4,001 files deleted: listed whole, or gone."""
    count = 4000
    profiles = os.path.join(folders.data, "orvex", "profiles")
    files = {f"saves/s-{i}.txt": f"save {i}" for i in range(count)}
    files["profile.json"] = json.dumps({"version": "0.2.9", "data_root": "/games/doomed"})
    kind = removal(profiles, "Doomed", files, "delete_profile", {"name": "Doomed"}, profile_names)

    def left():
        """Saves not yet removed, in the profile's place or put aside under a hidden name."""
        try:
            return len(os.listdir(os.path.join(profiles, "Doomed", "saves")))
        except OSError:
            return count_in(profiles, "saves")

    kind["points"] = {"a third removed": lambda: 0 < left() <= count * 2 // 3}
    return kind


def profile_duplicate(hub, folders):
    """A profile holding FILES files duplicated."""
    profiles = os.path.join(folders.data, "orvex", "profiles")
    source, target = os.path.join(profiles, "Big"), os.path.join(profiles, "Big copy")
    files = {f"saves/many/s-{i}.txt": f"save {i}" for i in range(FILES)}

    def prepare(app):
        if not os.path.exists(source):
            app.ipc_ok("create_profile", {"name": "Big", "version": "latest"})
            write_tree(source, files)
        shutil.rmtree(target, ignore_errors=True)
        return "duplicate_profile", {"name": "Big"}

    def verify(app, what):
        names = [p["name"] for p in app.ipc_ok("overview")["profiles"]]
        copied = read_tree(target)
        check(copied in (None, read_tree(source)), f"killed at {what}: Big copy holds {len(copied or {})} files")
        check(("Big copy" in names) == (copied is not None), f"killed at {what}: the profiles listed are {names!r}")
        check(hidden(profiles) == [], f"killed at {what}: left after listing: {hidden(profiles)!r}")

    return {"prepare": prepare, "verify": verify, "done": lambda: os.path.exists(target), "points": {
        "a third copied": lambda: count_in(profiles, "saves/many") >= FILES // 3,
        "most copied": lambda: count_in(profiles, "saves/many") >= FILES * 9 // 10,
    }}


def kill_points(binary):
    folders = NetFolders()
    with StandIn(folders, ["--many-files", str(FILES)]) as hub:
        folders.hosts = hub.hosts_env()
        kinds = {"catalogue update": catalogue_update(hub, folders), "package add": package_add(hub, folders),
                 "profile duplicate": profile_duplicate(hub, folders), "mod remove": mod_remove(hub, folders),
                 "version remove": version_remove(hub, folders), "profile create": profile_create(hub, folders),
                 "profile delete": profile_delete(hub, folders)}
        rows = [(kind, point) for kind, k in kinds.items() for point in k["points"]]
        # Each start of the launcher checks what the kill before it left, then makes the next kill.
        previous = None
        for row in rows + [None]:
            with Launcher(binary, folders) as app:
                if previous is not None:
                    kinds[previous[0]]["verify"](app, f"{previous[1]} ({previous[0]})")
                if row is None:
                    break
                kind = kinds[row[0]]
                cmd, args = kind["prepare"](app)
                kill_at(app, binary, folders, cmd, args, kind["points"][row[1]], kind["done"])
            previous = row
    folders.remove()


# case name -> (function, needs WebKitWebDriver)
CASES = {
    "kill_points": (kill_points, True),
}

__all__ = ["CASES"]
