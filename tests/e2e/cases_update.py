"""End-to-end cases for the launcher's self-update. The launcher under test is a
copy of the built program in a temporary folder, so an update replaces nothing of
the build. Keys and signatures are made by the minisign command line; a loopback
server stands in for the release repository's web host and serves latest.json
and the new program file. The commands are called through the page's channel.

The running-game case needs the stub game and the fixture tool (ORVEX_E2E_STUBGAME,
ORVEX_E2E_FIXTURE_TOOL), as the play cases do."""

import base64
import hashlib
import http.server
import json
import os
import shutil
import signal
import stat
import subprocess
import threading

from harness import TAP_EVENTS, DataFolders, Launcher, TestFailure, check, launcher_pids, skip, wait_for

MANIFEST_PATH = "/Project-Dunel/orvex/releases/latest/download/latest.json"
PROGRAM_PATH = "/Project-Dunel/orvex/releases/download/v0.3.0/orvex-launcher"
CHANNEL = 93001  # the page's channel handler number for progress messages
INSTALLED_NOTE = ".orvex-launcher.installed-version"
UPDATE_PREFIX = ".orvex-launcher.update-"


class UpdateServer:
    """A loopback web host: paths to (status, bytes); every request is logged. A
    path in `hang` sends that many bytes of its body, then nothing more until the
    server ends."""

    def __init__(self):
        self.files = {}
        self.hang = {}
        self.requests = []
        self.ending = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = self.path.split("?")[0]
                server.requests.append(path)
                status, body = server.files.get(path, (404, b"not here"))
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Content-Type", "application/octet-stream")
                self.end_headers()
                if path in server.hang:
                    self.wfile.write(body[:server.hang[path]])
                    self.wfile.flush()
                    server.ending.wait()
                    return
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.ending.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}"

    def serve(self, path, body, status=200):
        self.files[path] = (status, body)


class Keys:
    """A minisign key pair without a password, made in `folder`."""

    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.pub, self.key = os.path.join(folder, "key.pub"), os.path.join(folder, "key.sec")
        self.folder = folder
        minisign("-G", "-W", "-p", self.pub, "-s", self.key)

    def pubkey(self):
        """As the launcher takes it: base64 of the key file's text."""
        with open(self.pub, "rb") as f:
            return base64.b64encode(f.read()).decode()

    def sign(self, data, comment="timestamp:1 file:orvex-launcher", legacy=False):
        """The signature file's text for `data`, base64-encoded as latest.json carries it."""
        path = os.path.join(self.folder, "signed")
        with open(path, "wb") as f:
            f.write(data)
        minisign("-S", *(["-l"] if legacy else []), "-s", self.key, "-t", comment, "-m", path, "-x", path + ".minisig")
        with open(path + ".minisig", "rb") as f:
            return base64.b64encode(f.read()).decode()


def minisign(*args):
    done = subprocess.run(["minisign", *args], capture_output=True, text=True, input="", timeout=60)
    check(done.returncode == 0, f"minisign {' '.join(args)}: {done.stderr}")


def manifest(server, version, signature, platform="linux-x86_64"):
    platforms = {"darwin-aarch64": {"url": server.origin + "/elsewhere", "signature": "x"}}
    if platform:
        platforms[platform] = {"url": server.origin + PROGRAM_PATH, "signature": signature}
    return json.dumps({"version": version, "notes": "Faster start", "pub_date": "2026-12-01T10:00:00Z",
                       "platforms": platforms}).encode()


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class UpdateFolders(DataFolders):
    """Data folders whose environment also points the launcher at the server and key."""

    def __init__(self):
        super().__init__()
        self.extra = {}

    def env(self, **overrides):
        return super().env(**{**self.extra, **overrides})


class Setup:
    """Data folders, the launcher copy in its own folder, the server and the keys."""

    def __init__(self, binary, server):
        self.folders = UpdateFolders()
        self.app_dir = self.folders.path("app")
        os.makedirs(self.app_dir)
        self.program = os.path.join(self.app_dir, "orvex-launcher")
        shutil.copyfile(binary, self.program)
        os.chmod(self.program, 0o755)
        self.old_hash = sha256(self.program)
        # The new program: the same launcher with bytes appended, which it never
        # reads, so it runs and is told apart by its content.
        with open(binary, "rb") as f:
            self.new_program = f.read() + b"\0orvex self-update test\0"
        self.keys = Keys(self.folders.path("keys"))
        self.server = server
        server.serve(PROGRAM_PATH, self.new_program)
        server.serve(MANIFEST_PATH, manifest(server, "0.3.0", self.keys.sign(self.new_program)))
        self.folders.extra = {"ORVEX_WEB_URL": server.origin, "ORVEX_UPDATE_PUBKEY": self.keys.pubkey()}
        # The page checks and installs by itself at start; these cases drive the updater alone.
        self.folders.settings(auto_update=False)

    def unchanged(self, what):
        check(sha256(self.program) == self.old_hash, f"{what}: the program file changed")
        check(stat.S_IMODE(os.stat(self.program).st_mode) == 0o755, f"{what}: the program file's mode changed")
        check(os.listdir(self.app_dir) == ["orvex-launcher"], f"{what}: the folder holds {os.listdir(self.app_dir)}")


def channel_messages(app):
    return app.js("return window.__e2eEvents")


def update(app):
    """check, then download_and_install with the channel: ("ok"|"err", value) of the step that ended it."""
    app.js("window.__e2eEvents.length = 0")
    kind, offer = app.ipc("plugin:updater|check")
    if kind == "err" or offer is None:
        return "check", kind, offer
    kind, value = app.ipc("plugin:updater|download_and_install", {"rid": offer["rid"], "onEvent": CHANNEL})
    return "download_and_install", kind, value


def launcher_processes(program):
    """pid -> (exe link, arguments) of every process running `program`."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.readlink(f"/proc/{entry}/exe")
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                args = f.read().split(b"\0")[:-1]
        except OSError:
            continue
        if exe.startswith(program):
            found[int(entry)] = (exe, [a.decode(errors="replace") for a in args])
    return found


def self_update_installs(binary):
    """A good update is checked, downloaded with progress, verified, installed, and restarted into."""
    with UpdateServer() as server:
        s = Setup(binary, server)
        with Launcher(s.program, s.folders) as app:
            app.js(TAP_EVENTS, CHANNEL)
            offer = app.ipc_ok("plugin:updater|check")
            check(isinstance(offer, dict) and offer.get("version") == "0.3.0" and offer.get("currentVersion") == "0.2.9"
                  and isinstance(offer.get("rid"), int), f"check offered {offer!r}")
            # (The page's views also list releases from the same web host.)
            asked = [r for r in server.requests if "/releases/latest/" in r or r == PROGRAM_PATH]
            check(asked == [MANIFEST_PATH], f"the check asked for {server.requests}")
            done = app.ipc_ok("plugin:updater|download_and_install", {"rid": offer["rid"], "onEvent": CHANNEL})
            check(done is None, f"download_and_install answered {done!r}")

            messages = wait_for(lambda: (lambda m: m if m and m[-1].get("event") == "Finished" else None)(
                channel_messages(app)), 10, "the Finished message")
            size = len(s.new_program)
            check(messages[0] == {"event": "Started", "data": {"contentLength": size}}, f"first message {messages[0]!r}")
            chunks = [m["data"]["chunkLength"] for m in messages[1:-1]]
            check(all(m["event"] == "Progress" for m in messages[1:-1]) and sum(chunks) == size
                  and all(c == 65536 for c in chunks[:-1]), f"progress messages: {len(chunks)}, sum {sum(chunks)}")
            check(sha256(s.program) == hashlib.sha256(s.new_program).hexdigest(), "the program file is not the update")
            check(stat.S_IMODE(os.stat(s.program).st_mode) == 0o755, "the update did not get the program's mode")
            # Beside the program only the note of what was installed, for the restarted launcher.
            check(sorted(os.listdir(s.app_dir)) == [INSTALLED_NOTE, "orvex-launcher"],
                  f"the folder holds {os.listdir(s.app_dir)}")

            # The restart starts the new file with the same arguments.
            before = launcher_processes(s.program)
            check(len(before) == 1 and list(before.values())[0][0].endswith("(deleted)"),
                  f"before the restart: {before!r}")
            try:
                app.session.execute_async(
                    "window.webkit.messageHandlers.ipc.postMessage(JSON.stringify({cmd: 'plugin:process|restart',"
                    " args: {}})); arguments[0](null);", timeout=5)
            except Exception:
                pass  # the session may end with the old launcher
            after = wait_for(lambda: (lambda p: p if p and not set(p) & set(before) else None)(
                launcher_processes(s.program)), 20, "the new launcher")
            check(list(after.values()) == [(s.program, [s.program, "--automation"])],
                  f"after the restart: {after!r}")
            pid = next(iter(after))
            with open(f"/proc/{pid}/exe", "rb") as f:
                check(hashlib.sha256(f.read()).hexdigest() == hashlib.sha256(s.new_program).hexdigest(),
                      "the new launcher does not run the update")
            # No driver is attached to it: end it here rather than wait for the harness's grace time.
            os.kill(pid, signal.SIGTERM)
        s.folders.remove()


def self_update_refusals(binary):
    """Tampered, foreign-key, edited-comment, downgraded and platform-less updates are refused."""
    with UpdateServer() as server:
        s = Setup(binary, server)
        other = Keys(s.folders.path("other-keys"))
        good = s.new_program
        tampered = bytearray(good)
        tampered[len(tampered) // 2] ^= 0x01

        def edited_comment():
            text = base64.b64decode(s.keys.sign(good)).decode()
            return base64.b64encode(text.replace("trusted comment: timestamp:1", "trusted comment: timestamp:2")
                                    .encode()).decode()

        # The key file's comment drops leading zeros; the launcher shows all 16 digits.
        other_id = open(other.pub).read().split()[5].zfill(16)
        own_id = open(s.keys.pub).read().split()[5].zfill(16)
        cases = [
            # (name, manifest, program bytes, the step that ends, its result)
            ("a tampered byte (legacy signature)", manifest(server, "0.3.0", s.keys.sign(good, legacy=True)),
             bytes(tampered), "download_and_install",
             ("err", "The update was refused: the signature does not match the file.")),
            ("a tampered byte", manifest(server, "0.3.0", s.keys.sign(good)), bytes(tampered),
             "download_and_install", ("err", "The update was refused: the signature does not match the file.")),
            ("a signature by another key", manifest(server, "0.3.0", other.sign(good)), good, "download_and_install",
             ("err", f"The update was refused: the signature was made with another key (key id {other_id},"
                     f" expected {own_id}).")),
            ("an edited trusted comment", manifest(server, "0.3.0", edited_comment()), good, "download_and_install",
             ("err", "The update was refused: the trusted comment does not match its signature.")),
            ("a downgrade", manifest(server, "0.2.8", s.keys.sign(good)), good, "check", ("ok", None)),
            ("the same version", manifest(server, "v0.2.9", s.keys.sign(good)), good, "check", ("ok", None)),
            ("no entry for this platform", manifest(server, "0.3.0", s.keys.sign(good), platform=None), good,
             "check", ("err", "Version 0.3.0 of the launcher offers nothing for linux-x86_64.")),
        ]
        with Launcher(s.program, s.folders) as app:
            app.js(TAP_EVENTS, CHANNEL)
            for name, latest, program, step, want in cases:
                server.serve(MANIFEST_PATH, latest)
                server.serve(PROGRAM_PATH, program)
                got = update(app)
                check(got == (step, *want), f"{name}: got {got!r}, want {(step, *want)!r}")
                s.unchanged(name)
            # The launcher still answers: nothing was restarted or broken.
            check(app.ipc_ok("plugin:app|version") == "0.2.9", "the launcher after the refusals")
            # A trusted comment ending in blanks is part of what is signed (minisign -V accepts it).
            server.serve(MANIFEST_PATH, manifest(server, "0.3.0", s.keys.sign(good, comment="timestamp:1 \t ")))
            server.serve(PROGRAM_PATH, good)
            got = update(app)
            check(got == ("download_and_install", "ok", None), f"a comment ending in blanks: {got!r}")
            check(sha256(s.program) == hashlib.sha256(good).hexdigest(), "the update was not installed")
        s.folders.remove()


def read_only_wrapper(s):
    """A program that runs the launcher copy with its folder read-only. As root (whom
    permission bits do not stop) the folder is bound read-only in a mount namespace
    of the launcher's own; otherwise its permission bits suffice."""
    if os.geteuid() != 0:
        os.chmod(s.app_dir, 0o555)
        return s.program
    probe = subprocess.run(["unshare", "--mount", "true"], capture_output=True)
    if probe.returncode != 0:
        return None
    wrapper = s.folders.path("read-only-launcher")
    with open(wrapper, "w") as f:
        f.write('#!/bin/sh\n'
                'exec unshare --mount --propagation private sh -c \''
                'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$0/orvex-launcher" "$@"\''
                f' "{s.app_dir}" "$@"\n')
    os.chmod(wrapper, 0o755)
    return wrapper


def self_update_read_only(binary):
    """A launcher in a folder it cannot write to is managed by the package manager: the check says so."""
    with UpdateServer() as server:
        s = Setup(binary, server)
        program = read_only_wrapper(s)
        if program is None:
            s.folders.remove()
            skip("read-only folder: no mount namespace for root")
        try:
            with Launcher(program, s.folders) as app:
                got = app.ipc("plugin:updater|check")
                check(got == ("err", f"Version 0.3.0 is out, but the launcher cannot update itself: its folder"
                                     f" {s.app_dir} is not writable, so the launcher is managed by the system's"
                                     f" package manager. Update it there."), f"check answered {got!r}")
                check(PROGRAM_PATH not in server.requests, "the update was downloaded")
        finally:
            os.chmod(s.app_dir, 0o755)
        s.unchanged("read-only folder")
        s.folders.remove()


def self_update_game_running(binary):
    """While a game started by this launcher runs, the update is refused and kept out."""
    from cases_local import add_image, data_root, fixture, install_stub
    with UpdateServer() as server:
        s = Setup(binary, server)
        image = fixture("image", s.folders.path("roms", "black.nds"), "--code", "IRBO")
        install_stub(s.folders, "1.0.0")
        name = "Trainer"
        profile_dir = os.path.join(data_root(s.folders), "profiles", name)
        record, end = os.path.join(profile_dir, "stubgame.record"), os.path.join(profile_dir, "stubgame.end")
        with Launcher(s.program, s.folders) as app:
            app.js(TAP_EVENTS, CHANNEL)
            app.ipc_ok("create_profile", {"name": name, "version": "1.0.0"})
            add_image(app, image)
            try:
                app.ipc_ok("play", {"name": name})
                wait_for(lambda: os.path.exists(record), 20, "the stub game to start")
                got = update(app)
                check(got == ("download_and_install", "err", f"{name} is running. Close the game first."),
                      f"update while the game runs: {got!r}")
                check(PROGRAM_PATH not in server.requests, "the update was downloaded while the game runs")
                s.unchanged("a running game")
            finally:
                open(end, "w").close()
            # Once the game has ended the same update goes through.
            wait_for(lambda: app.ipc_ok("overview")["running"] == [], 20, "the game to end")
            got = update(app)
            check(got == ("download_and_install", "ok", None), f"update after the game ended: {got!r}")
            check(sha256(s.program) == hashlib.sha256(s.new_program).hexdigest(), "the update was not installed")
        s.folders.remove()


def self_update_no_loop(binary):
    """A correctly signed program that still reports the old version, offered as a
    newer one, is installed once; the launcher that starts after it counts that as
    a failure of the version and fetches nothing, so with the page's memory of two
    failures the program is fetched at most twice."""
    with UpdateServer() as server:
        s = Setup(binary, server)
        with open(binary, "rb") as f:
            same_version = f.read()
        server.serve(PROGRAM_PATH, same_version)
        server.serve(MANIFEST_PATH, manifest(server, "0.3.0", s.keys.sign(same_version)))
        failed = ("download_and_install", "err", "Version 0.3.0 was installed, but the launcher restarted as version"
                  " 0.2.9: the update does not carry the version it was offered as.")
        for start, want, fetched in [("first", ("download_and_install", "ok", None), 1), ("second", failed, 1),
                                     ("third", ("download_and_install", "ok", None), 2), ("fourth", failed, 2)]:
            with Launcher(s.program, s.folders) as app:
                app.js(TAP_EVENTS, CHANNEL)
                got = update(app)
                check(got == want, f"{start} start: {got!r}")
                if want == failed:
                    check(update(app) == failed, f"{start} start, asked again: the update was tried again")
                    check(os.listdir(s.app_dir) == ["orvex-launcher"], f"{start} start: {os.listdir(s.app_dir)}")
            check(server.requests.count(PROGRAM_PATH) == fetched,
                  f"after the {start} start the program was fetched {server.requests.count(PROGRAM_PATH)} times")
        s.folders.remove()


def self_update_leftovers(binary):
    """A download cut off by a kill is cleared by the next download, not at start-up;
    one that waits for its install is cleared when the launcher ends."""
    with UpdateServer() as server:
        s = Setup(binary, server)
        server.hang[PROGRAM_PATH] = 1 << 20
        leftovers = lambda: [n for n in os.listdir(s.app_dir) if n.startswith(UPDATE_PREFIX)]
        with Launcher(s.program, s.folders) as app:
            offer = app.ipc_ok("plugin:updater|check")
            app.js("window.webkit.messageHandlers.ipc.postMessage(JSON.stringify("
                   "{cmd: 'plugin:updater|download', args: {rid: arguments[0], onEvent: 1}})).catch(() => {});",
                   offer["rid"])
            wait_for(lambda: leftovers() and os.path.getsize(os.path.join(s.app_dir, leftovers()[0])) >= 1 << 20,
                     20, "the partial download")
            for pid in launcher_pids(s.program, s.folders):
                os.kill(pid, signal.SIGKILL)
        killed = leftovers()
        check(len(killed) == 1, f"after the kill: {os.listdir(s.app_dir)}")

        del server.hang[PROGRAM_PATH]
        with Launcher(s.program, s.folders) as app:
            check(leftovers() == killed, f"start-up touched the program's folder: {os.listdir(s.app_dir)}")
            offer = app.ipc_ok("plugin:updater|check")
            check(leftovers() == killed, f"a check cleared the program's folder: {os.listdir(s.app_dir)}")
            app.ipc_ok("plugin:updater|download", {"rid": offer["rid"], "onEvent": CHANNEL})
            waiting = leftovers()
            check(len(waiting) == 1 and waiting != killed,
                  f"the killed download is not gone, or the verified one does not wait: {os.listdir(s.app_dir)}")
        s.unchanged("after a download that was never installed")
        s.folders.remove()


CASES = {
    "self_update_installs": (self_update_installs, True),
    "self_update_refusals": (self_update_refusals, True),
    "self_update_read_only": (self_update_read_only, True),
    "self_update_game_running": (self_update_game_running, True),
    "self_update_no_loop": (self_update_no_loop, True),
    "self_update_leftovers": (self_update_leftovers, True),
}

__all__ = ["CASES", "TestFailure"]
