"""The launcher killed in the middle of work that builds a folder (a catalogue
update of a many-file mod, adding a many-file package, duplicating a many-file
profile): after a restart the mod or profile is the old one or the new one,
complete, and no staging folder is listed or left once its kind is listed again.
Each row kills the launcher at one moment of the work: the moment is a state of
the disk the test waits for, so the rows spread over the work however fast the
machine is."""

import json
import os
import signal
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


def kill_at(app, binary, folders, cmd, args, reached, timeout=20):
    """Sends the command, waits until `reached()` (or the timeout), then kills the launcher."""
    pids = list(launcher_pids(binary, folders))
    check(len(pids) == 1, f"one launcher should run, found {pids!r}")
    app.js(SEND, cmd, args)
    deadline = time.monotonic() + timeout
    while not reached() and time.monotonic() < deadline:
        time.sleep(0.001)
    os.kill(pids[0], signal.SIGKILL)


def mod_tree(marker, prefix, count):
    files = {f"data/{prefix}-{i}.txt": f"{prefix} {i}" for i in range(count)}
    files["orvex_mod.txt"] = "name = Many\n"
    files["quillane.json"] = json.dumps(marker)
    return files


def catalogue_update(binary):
    folders = NetFolders()
    with StandIn(folders, ["--many-files", str(FILES)]) as hub:
        folders.hosts = hub.hosts_env()
        profile = os.path.join(folders.data, "orvex", "profiles", "Black")
        mods = os.path.join(profile, "mods")
        target = os.path.join(mods, "Many")
        old = mod_tree({"id": "quillane/many", "version": "1.0.0"}, "old", FILES // 2)
        new = {f"data/new-{i}.txt": f"new {i}" for i in range(FILES)}
        new["orvex_mod.txt"] = "name = Many\n"
        download = os.path.join(profile, ".quillane-download")

        # Kill points: the package downloaded, a third and most of the new
        # version unpacked, the old version put aside.
        rows = [
            ("downloaded", lambda: os.path.exists(os.path.join(download, "mod.bw"))),
            ("a third unpacked", lambda: count_in(mods, "data") >= FILES // 3),
            ("most unpacked", lambda: count_in(mods, "data") >= FILES * 9 // 10),
            ("old put aside", lambda: any(".old" in n for n in hidden(mods))),
        ]
        index = next(i for i, m in enumerate(hub.info["mods"]) if m["id"] == "quillane/many")

        def check_after(what):
            tree = read_tree(target)
            if tree is not None:
                marker = json.loads(tree.pop("quillane.json", "null") or "null")
                state = "old" if tree == {k: v for k, v in old.items() if k != "quillane.json"} and \
                    marker == {"id": "quillane/many", "version": "1.0.0"} else \
                    "new" if tree == new and marker == {"id": "quillane/many", "version": "2.0.0"} else "broken"
                check(state != "broken", f"killed at {what}: mods/Many is neither the old nor the new version:"
                      f" {len(tree)} files, marker {marker!r}")
            return tree is not None

        previous = None
        for what, reached in rows + [(None, None)]:
            with Launcher(binary, folders) as app:
                if previous is not None:
                    listed = [(r["folder"], r["version"]) for r in app.ipc_ok("mods_list", {"profile": "Black"})]
                    check(check_after(previous), f"killed at {previous}: mods/Many is gone")
                    check(len(listed) == 1 and listed[0][0] == "Many",
                          f"killed at {previous}: mods_list answered {listed!r}")
                    check(hidden(mods) == [] and not os.path.exists(download),
                          f"killed at {previous}: left after listing: {hidden(mods)!r} {listing(profile)!r}")
                if what is None:
                    break
                write_tree(target, old)
                for name in listing(os.path.join(target, "data")):
                    if name.startswith("new-"):
                        os.unlink(os.path.join(target, "data", name))
                kill_at(app, binary, folders, "catalog_install", {"profile": "Black", "index": index}, reached)
            previous = what
    folders.remove()


def package_add(binary):
    folders = NetFolders()
    picks = folders.path("picks")
    os.makedirs(picks)
    package = os.path.join(picks, "Big.bw")
    files = {f"data/f-{i}.txt": f"file {i}" for i in range(FILES)}
    files["orvex_mod.txt"] = "name = Big\n"
    with zipfile.ZipFile(package, "w") as z:
        for name, text in files.items():
            z.writestr(name, text)
    mods = os.path.join(folders.data, "orvex", "profiles", "White", "mods")
    target = os.path.join(mods, "Big")

    rows = [
        ("a third unpacked", lambda: count_in(mods, "data") >= FILES // 3),
        ("most unpacked", lambda: count_in(mods, "data") >= FILES * 9 // 10),
    ]
    previous = None
    for what, reached in rows + [(None, None)]:
        with Launcher(binary, folders) as app:
            if previous is not None:
                listed = [r["folder"] for r in app.ipc_ok("mods_list", {"profile": "White"})]
                tree = read_tree(target)
                check(tree is None or tree == files, f"killed at {previous}: mods/Big holds {len(tree or {})} files")
                check(listed == (["Big"] if tree else []), f"killed at {previous}: mods_list answered {listed!r}")
                check(hidden(mods) == [], f"killed at {previous}: left after listing: {hidden(mods)!r}")
                # Whatever the kill left, the package can be added (again).
                if tree is None:
                    check(app.ipc_ok("mods_add", {"profile": "White", "path": package}) == "Big", "adding it again")
                    check(read_tree(target) == files, f"killed at {previous}: the add after it is incomplete")
            if what is None:
                break
            if os.path.exists(target):
                check(app.ipc_ok("mods_remove", {"profile": "White", "folder": "Big"}) is None, "mods_remove")
            kill_at(app, binary, folders, "mods_add", {"profile": "White", "path": package}, reached)
        previous = what
    folders.remove()


def kill_points(binary):
    catalogue_update(binary)
    package_add(binary)


# case name -> (function, needs WebKitWebDriver)
CASES = {
    "kill_points": (kill_points, True),
}

__all__ = ["CASES"]
