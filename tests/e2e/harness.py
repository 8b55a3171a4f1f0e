"""Starts the real launcher for an end-to-end test: private data folders, a
WebKitWebDriver in front of it, and helpers to call the page's "ipc" channel."""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from webdriver import Client, WebDriverError


class TestFailure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def wait_for(probe, timeout, what, interval=0.1):
    """Calls probe until it gives something truthy; fails naming what after timeout seconds."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            value = probe()
            if value:
                return value
            last = value
        except (WebDriverError, OSError) as e:
            last = e
        if time.monotonic() >= deadline:
            raise TestFailure(f"timed out after {timeout}s waiting for {what} (last: {last!r})")
        time.sleep(interval)


class DataFolders:
    """A private HOME and XDG folders, kept across launcher restarts within one test."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="orvex-e2e-")
        self.home = os.path.join(self.root, "home")
        self.data = os.path.join(self.root, "data")
        for d in (self.home, self.data, self.path("config"), self.path("cache"), self.path("runtime")):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.path("runtime"), 0o700)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def env(self, **overrides):
        env = dict(os.environ)
        env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": self.data,
            "XDG_CONFIG_HOME": self.path("config"),
            "XDG_CACHE_HOME": self.path("cache"),
            "XDG_RUNTIME_DIR": self.path("runtime"),
            "NO_AT_BRIDGE": "1",
            # Tests never reach the network: without a stand-in, every host is a
            # closed loopback port, so the page's own requests fail at once.
            "ORVEX_API_URL": "http://127.0.0.1:1",
            "ORVEX_WEB_URL": "http://127.0.0.1:1",
            "ORVEX_RAW_URL": "http://127.0.0.1:1",
        })
        env.update(overrides)
        return env

    def settings(self, **values):
        """Writes the launcher's settings.json before it starts (keys as the file spells them)."""
        folder = os.path.join(self.data, "orvex", "launcher")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "settings.json"), "w") as f:
            json.dump(values, f)
        os.chmod(os.path.join(folder, "settings.json"), 0o600)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def group_alive(pgid):
    """Is any process (other than a zombie) left in the process group?"""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if fields[0] != "Z" and int(fields[2]) == pgid:
            return True
    return False


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The page side of one call through the "ipc" message handler, run as an async
# WebDriver script: answers {ok: JSON text} or {err: error text}.
IPC_CALL = """
const [cmd, args, done] = arguments;
let ipc;
try { ipc = window.webkit.messageHandlers.ipc; } catch (e) { done({missing: String(e)}); return; }
if (!ipc) { done({missing: "no ipc handler"}); return; }
ipc.postMessage(JSON.stringify({cmd, args})).then(
  (text) => done({ok: text === undefined ? null : text}),
  (e) => done({err: e && e.message !== undefined ? e.message : String(e)}));
"""


class Launcher:
    """One run of the launcher under WebKitWebDriver. Use as a context manager."""

    def __init__(self, binary, folders, log_name="launcher", args=()):
        self.binary = binary
        self.args = list(args)
        self.folders = folders
        self.log_path = folders.path(f"{log_name}.log")
        self.driver = None
        self.session = None

    def __enter__(self):
        try:
            self.start()
        except BaseException as e:
            self.__exit__(type(e), e, None)
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        self.stop()
        if exc_type is not None:
            # What the launcher and the driver printed is the best clue to a failure.
            print(f"--- output of WebKitWebDriver and the launcher ({self.log_path}):", file=sys.stderr)
            print(self.log()[-6000:], file=sys.stderr)

    def start(self):
        for attempt in range(3):
            port = free_port()
            log = open(self.log_path, "ab")
            self.driver = subprocess.Popen(
                ["WebKitWebDriver", f"--port={port}"], env=self.folders.env(),
                stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            log.close()
            client = Client(f"http://127.0.0.1:{port}")
            try:
                wait_for(lambda: self.driver.poll() is None and client.status() is not None, 15, "WebKitWebDriver")
                break
            except TestFailure:
                self._stop_driver()
                if attempt == 2:
                    raise
        # WebKitWebDriver passes no switch of its own to a named binary: the
        # launcher lets itself be driven only when asked with --automation.
        capabilities = {"alwaysMatch": {"webkitgtk:browserOptions": {
            "binary": self.binary, "args": ["--automation", *self.args]}}}
        self.session = client.new_session(capabilities)
        self.session.set_script_timeout(60000)
        self.wait_until_loaded()

    def wait_until_loaded(self):
        seen = []

        def loaded():
            state = self.session.execute("return [location.href, document.readyState]")
            seen[:] = state
            return state[0].startswith("app://localhost/") and state[1] == "complete"

        try:
            wait_for(loaded, 30, "the launcher's page to load")
        except TestFailure as e:
            raise TestFailure(f"{e}; the view shows {seen!r}") from None

    def stop(self):
        if self.session is not None:
            try:
                self.session.delete()
            except (WebDriverError, OSError):
                pass
            self.session = None
        self._stop_driver()

    def _stop_driver(self):
        if self.driver is None:
            return
        group = self.driver.pid  # the driver leads a process group holding the launcher
        if self.driver.poll() is None:
            self.driver.send_signal(signal.SIGTERM)
            try:
                self.driver.wait(10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
                self.driver.wait()
        self.driver = None
        # The launcher must be gone before a test starts another one on the same
        # session bus (a running one would take the new launch's arguments).
        for sig, grace in ((None, 10), (signal.SIGTERM, 10), (signal.SIGKILL, 5)):
            if sig is not None:
                try:
                    os.killpg(group, sig)
                except ProcessLookupError:
                    return
            deadline = time.monotonic() + grace
            while group_alive(group):
                if time.monotonic() >= deadline:
                    break
                time.sleep(0.1)
            else:
                return

    def log(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    # ---- page helpers

    def js(self, script, *args):
        return self.session.execute(script, *args)

    def ipc(self, cmd, args=None):
        """One command through the page's "ipc" channel: ("ok", parsed JSON) or ("err", text)."""
        answer = self.session.execute_async(IPC_CALL, cmd, {} if args is None else args)
        check(isinstance(answer, dict), f"{cmd}: unexpected answer {answer!r}")
        check("missing" not in answer, f"{cmd}: the page has no ipc channel ({answer.get('missing')})")
        if "err" in answer:
            return "err", answer["err"]
        text = answer["ok"]
        return "ok", None if text is None else json.loads(text)

    def ipc_ok(self, cmd, args=None):
        kind, value = self.ipc(cmd, args)
        check(kind == "ok", f"{cmd} failed: {value}")
        return value


def run_launcher_directly(binary, args, env, timeout=60, waiting_for=None):
    """Runs the launcher as a plain process; gives (exit status, stdout, stderr)."""
    proc = subprocess.Popen([binary, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True)
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        why = f" ({waiting_for})" if waiting_for else ""
        raise TestFailure(f"{os.path.basename(binary)} {' '.join(args)} did not end within {timeout}s{why};"
                          f" stderr: {err.decode(errors='replace')[-2000:]}")
    return proc.returncode, out.decode(errors="replace"), err.decode(errors="replace")


# Records every event delivered for one handler number and passes all others to
# the page's own entry point. The page may install its entry point after the tap
# (its module runs late under load), so the tap stays in place and only takes the
# page's function as the one to pass events on to.
TAP_EVENTS = """
const handler = arguments[0];
window.__e2eEvents = [];
let page = window.__orvexEvent;
const tap = (h, e) => {
  if (h === handler) window.__e2eEvents.push(e);
  else if (page) page(h, e);
};
Object.defineProperty(window, '__orvexEvent', {configurable: true, get: () => tap, set: (f) => { page = f; }});
"""
