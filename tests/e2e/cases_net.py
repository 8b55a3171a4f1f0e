"""End-to-end cases for releases, mods and the mod catalogue: the real launcher
talks to orvex_standin, a loopback stand-in for the code hosting service whose
path CTest passes in ORVEX_E2E_STANDIN."""

import hashlib
import json
import os
import select
import subprocess
import sys
import zipfile

from harness import DataFolders, Launcher, TestFailure, check, events_of, listen, wait_for


class StandIn:
    """Runs orvex_standin; `info` is what it announced (origins, release, mods)."""

    def __init__(self, folders, args=()):
        self.binary = os.environ.get("ORVEX_E2E_STANDIN", "")
        self.args = list(args)
        check(os.access(self.binary, os.X_OK), f"ORVEX_E2E_STANDIN={self.binary!r} is not an executable file")
        self.log_path = folders.path("standin.log")
        self.proc = None
        self.info = None

    def __enter__(self):
        with open(self.log_path, "ab") as log:
            self.proc = subprocess.Popen([self.binary, *self.args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log)
        try:
            ready, _, _ = select.select([self.proc.stdout], [], [], 30)
            line = self.proc.stdout.readline() if ready else b""
            check(line.strip(), f"orvex_standin announced nothing; its log: {self.log()}")
            self.info = json.loads(line)
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        self.stop()
        if exc_type is not None:
            print(f"--- requests the stand-in got ({self.log_path}):\n{self.log()[-4000:]}", file=sys.stderr)

    def stop(self):
        if self.proc is None:
            return
        self.proc.stdin.close()  # closing its input is how it is told to end
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc = None

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def hosts_env(self):
        return {"ORVEX_API_URL": self.info["api"], "ORVEX_WEB_URL": self.info["web"],
                "ORVEX_RAW_URL": self.info["raw"]}


class NetFolders(DataFolders):
    """Data folders whose environment also points the launcher at the stand-in."""

    def __init__(self, **kw):
        super().__init__(**kw)
        self.hosts = {}

    def env(self, **overrides):
        return super().env(**{**self.hosts, **overrides})


def listing(path):
    try:
        return sorted(os.listdir(path))
    except FileNotFoundError:
        return None


def releases(binary):
    """A release of the stand-in is listed, installed with progress events, and removed."""
    folders = NetFolders()
    with StandIn(folders) as hub:
        folders.hosts = hub.hosts_env()
        release = hub.info["release"]
        tag = release["tag"]
        version = tag.removeprefix("v")
        version_dir = os.path.join(folders.data, "orvex", "versions", version)
        # With nothing installed the Play view installs the newest release by
        # itself; a local build keeps it out of the way of this case's commands.
        local = folders.path("local")
        os.makedirs(local)
        open(os.path.join(local, "orvex"), "w").close()
        folders.settings(local_build=local)
        with Launcher(binary, folders) as app:
            rows = app.ipc_ok("list_remote")
            check(rows == [{"tag": tag, "id": version, "name": f"Orvex {tag}", "prerelease": False,
                            "published": "2026-11-02T10:00:00Z", "size": release["size"],
                            "notes": f"Notes for {tag}", "available": True, "installed": False}],
                  f"list_remote answered {rows!r}")

            progress, installed = 91001, 91002
            listen(app, {progress: "install-progress", installed: "version-installed"})
            check(app.ipc_ok("install_version", {"tag": tag}) is None, "install_version answered a value")
            wait_for(lambda: events_of(app, installed), 20, "the version-installed event")
            check(events_of(app, installed) == [None], f"version-installed: {events_of(app, installed)!r}")
            # Every step came before the end, in order.
            steps = events_of(app, progress)
            check(steps == [[tag, "Looking up the release"], [tag, "Downloading the checksums"],
                            [tag, "Downloading orvex"], [tag, "Unpacking"]], f"install-progress events: {steps!r}")

            # The version folder holds the verified, runnable program.
            check(listing(version_dir) == ["orvex.AppImage"], f"the version folder holds {listing(version_dir)!r}")
            program = os.path.join(version_dir, "orvex.AppImage")
            check(os.access(program, os.X_OK), "the installed program is not executable")
            with open(program, "rb") as f:
                check(hashlib.sha256(f.read()).hexdigest() == release["sha256"],
                      "the installed program is not the released one")
            check(app.ipc_ok("list_remote")[0]["installed"] is True, "list_remote does not show it installed")

            refusals = [
                ("install_version", {"tag": tag}, f"Version {version} is already installed."),
                ("install_version", {"tag": "v9.9.9"}, "The release is not in the list."),
            ]
            for cmd, args, want in refusals:
                got = app.ipc(cmd, args)
                check(got == ("err", want), f"{cmd} {args!r}: got {got!r}, want the error {want!r}")

            check(app.ipc_ok("remove_version", {"id": version}) is None, "remove_version answered a value")
            check(not os.path.exists(version_dir), "remove_version left the version folder")
            got = app.ipc("remove_version", {"id": version})
            check(got == ("err", f"Version {version} is not installed."), f"a second remove_version: {got!r}")
    folders.remove()


def write_package(path, name, files):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("orvex_mod.txt", f"name = {name}\n")
        for entry, data in files.items():
            z.writestr(entry, data)


def mods(binary):
    """A package and a folder are inspected, added, listed, disabled and removed in a profile."""
    folders = DataFolders()
    picks = folders.path("picks")
    package = os.path.join(picks, "Packed.bw")
    os.makedirs(os.path.join(picks, "Lantern Mod", "data"))
    write_package(package, "From Package", {"data/a.txt": "12345", "data/b.txt": "678"})
    with open(os.path.join(picks, "Lantern Mod", "orvex_mod.txt"), "w") as f:
        f.write("name = Lantern\n")
    with open(os.path.join(picks, "Lantern Mod", "data", "x.txt"), "w") as f:
        f.write("x")
    profile = os.path.join(folders.data, "orvex", "profiles", "White")

    with Launcher(binary, folders) as app:
        inspected = app.ipc_ok("mods_inspect", {"path": package})
        check(inspected == {"name": "From Package", "files": 3, "bytes": len("name = From Package\n") + 8},
              f"mods_inspect answered {inspected!r}")
        got = app.ipc("mods_inspect", {"path": os.path.join(picks, "Lantern Mod", "orvex_mod.txt")})
        check(got == ("err", "not a .bw package: Not a zip archive"), f"mods_inspect of a text file answered {got!r}")

        check(app.ipc_ok("mods_add", {"profile": "White", "path": package}) == "Packed", "mods_add of the package")
        check(app.ipc_ok("mods_add", {"profile": "White", "path": os.path.join(picks, "Lantern Mod")}) == "Lantern Mod",
              "mods_add of the folder")
        got = app.ipc("mods_add", {"profile": "White", "path": package})
        check(got == ("err", "A mod named Packed is already installed."), f"adding the package again: {got!r}")
        with open(os.path.join(profile, "mods", "Packed", "data", "a.txt")) as f:
            check(f.read() == "12345", "the package was not unpacked into mods/Packed")

        rows = app.ipc_ok("mods_list", {"profile": "White"})
        shown = sorted((r["folder"], r["name"], r["enabled"]) for r in rows)
        check(shown == [("Lantern Mod", "Lantern", True), ("Packed", "From Package", True)],
              f"mods_list answered {rows!r}")

        check(app.ipc_ok("mods_set_enabled", {"profile": "White", "folder": "Packed", "enabled": False}) is None,
              "mods_set_enabled answered a value")
        check(listing(os.path.join(profile, "mods")) == ["Lantern Mod"]
              and listing(os.path.join(profile, "mods-disabled")) == ["Packed"],
              f"after disabling: mods {listing(os.path.join(profile, 'mods'))!r},"
              f" mods-disabled {listing(os.path.join(profile, 'mods-disabled'))!r}")
        rows = {r["folder"]: r["enabled"] for r in app.ipc_ok("mods_list", {"profile": "White"})}
        check(rows == {"Lantern Mod": True, "Packed": False}, f"mods_list after disabling: {rows!r}")

        check(app.ipc_ok("mods_remove", {"profile": "White", "folder": "Packed"}) is None, "mods_remove answer")
        check(not os.path.exists(os.path.join(profile, "mods-disabled", "Packed")), "mods_remove left the folder")
        rows = [r["folder"] for r in app.ipc_ok("mods_list", {"profile": "White"})]
        check(rows == ["Lantern Mod"], f"mods_list after removing: {rows!r}")
        # The source folder is copied, never moved.
        check(listing(os.path.join(picks, "Lantern Mod")) == ["data", "orvex_mod.txt"], "the picked folder changed")
    folders.remove()


def catalog(binary):
    """The stand-in's catalogue is listed and one of its mods installed into a profile."""
    folders = NetFolders()
    with StandIn(folders) as hub:
        folders.hosts = hub.hosts_env()
        profile = os.path.join(folders.data, "orvex", "profiles", "Black")
        with Launcher(binary, folders) as app:
            listed = app.ipc_ok("catalog_list")
            check(listed["errors"] == [], f"catalog_list reported errors: {listed['errors']!r}")
            rows = [{k: m[k] for k in ("id", "name", "version")} for m in listed["mods"]]
            check(sorted(rows, key=lambda r: r["id"]) == sorted(hub.info["mods"], key=lambda r: r["id"]),
                  f"catalog_list rows {rows!r}, the stand-in has {hub.info['mods']!r}")

            lantern = next(m for m in listed["mods"] if m["id"] == "ann/lantern")
            got = app.ipc_ok("catalog_install", {"profile": "Black", "index": lantern["index"]})
            check(got == "Lantern", f"catalog_install answered {got!r}")
            folder = os.path.join(profile, "mods", "Lantern")
            check(listing(folder) == ["data", "orvex_mod.txt", "quillane.json"], f"the mod folder holds {listing(folder)!r}")
            with open(os.path.join(folder, "quillane.json")) as f:
                marker = json.load(f)
            check(marker == {"id": "ann/lantern", "version": "1.0.0"}, f"the marker says {marker!r}")
            rows = app.ipc_ok("mods_list", {"profile": "Black"})
            check([(r["folder"], r["catalogId"], r["version"], r["enabled"]) for r in rows]
                  == [("Lantern", "ann/lantern", "1.0.0", True)], f"mods_list answered {rows!r}")

            refusals = [
                ({"profile": "Nobody", "index": lantern["index"]}, "There is no profile named Nobody."),
                ({"profile": "Black", "index": len(listed["mods"])}, "That mod is no longer in the index."),
            ]
            for args, want in refusals:
                got = app.ipc("catalog_install", args)
                check(got == ("err", want), f"catalog_install {args!r}: got {got!r}, want the error {want!r}")
            check(listing(os.path.join(folders.data, "orvex", "profiles")) == ["Black", "White"],
                  "a refused install made a profile folder")
            check(listing(os.path.join(profile, "mods")) == ["Lantern"], "a refused install changed the mods")
    folders.remove()


# case name -> (function, needs WebKitWebDriver)
CASES = {
    "releases": (releases, True),
    "mods": (mods, True),
    "catalog": (catalog, True),
}

__all__ = ["CASES", "TestFailure"]
