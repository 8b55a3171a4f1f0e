"""Starts the real launcher for an end-to-end test: private data folders, a
WebKitWebDriver in front of it, and helpers to call the page's "ipc" channel."""

import json
import os
import select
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


class Skipped(Exception):
    """A case that cannot run here: run.py reports it skipped, never passed."""


def skip(reason):
    raise Skipped(reason)


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def check_equal(got, want, what):
    check(got == want, f"{what}: got {got!r}, want {want!r}")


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

    def __init__(self, prefix="orvex-e2e-"):
        self.root = tempfile.mkdtemp(prefix=prefix)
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


def process_stats():
    """(pid, the fields of /proc/PID/stat after the name: state, ppid, pgrp, ...) of every process."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        yield int(entry), stat[stat.rindex(")") + 2:].split()


def group_alive(pgid):
    """Is any process (other than a zombie) left in the process group?"""
    return any(fields[0] != "Z" and int(fields[2]) == pgid for _, fields in process_stats())


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def launcher_pids(binary, folders):
    """The running launchers of one test (binary, with these folders' data root): pid -> arguments."""
    program = os.path.realpath(binary)
    mark = f"XDG_DATA_HOME={folders.data}".encode()
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.path.realpath(f"/proc/{entry}/exe") != program:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if mark not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                found[int(entry)] = [a.decode(errors="replace") for a in f.read().split(b"\0")[:-1]]
        except OSError:
            continue
    return found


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


# Records every event delivered to the handler numbers in arguments[0]: by
# handler in window.__e2eEvents, and all in the order they came in
# window.__e2eArrived as [handler, event]. All other events go to the page's own
# entry point, also when the page installs it after the tap.
TAP_HANDLERS = """
window.__e2eWatched = new Set(arguments[0]);
window.__e2eEvents = {};
window.__e2eArrived = [];
let page = window.__orvexEvent;
const tap = (h, e) => {
  if (window.__e2eWatched.has(h)) {
    (window.__e2eEvents[h] = window.__e2eEvents[h] || []).push(e);
    window.__e2eArrived.push([h, e]);
  } else if (page) page(h, e);
};
Object.defineProperty(window, '__orvexEvent', {configurable: true, get: () => tap, set: (f) => { page = f; }});
"""


def listen(app, handlers):
    """Subscribes handler numbers to events ({handler: event name}); gives {handler: subscription id}."""
    app.js(TAP_HANDLERS, list(handlers))
    return {h: app.ipc_ok("plugin:event|listen", {"event": name, "target": {"kind": "Any"}, "handler": h})
            for h, name in handlers.items()}


def events_of(app, handler):
    """The payloads delivered to one handler of listen(), in order."""
    return [e["payload"] for e in (app.js("return window.__e2eEvents[arguments[0]] || []", handler))]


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


# ---- driving the page as a user does

# Finds the shown elements of a role (or any element, by its own text) whose
# accessible name matches, as assistive technology would name them: aria-label,
# aria-labelledby, the field's label, the content text, then the title. An
# element inside a closed dialog, or without a box, is not shown. With `has`,
# only the innermost candidates holding a shown element of that description.
FIND = r"""
const [spec, scope] = arguments;
const norm = (s) => (s || '').replace(/\s+/g, ' ').trim();
const ROLES = {
  button: 'button:not([role]), [role=button], input[type=button], input[type=submit]',
  switch: '[role=switch]', radio: '[role=radio], input[type=radio]',
  checkbox: 'input[type=checkbox], [role=checkbox]',
  textbox: 'input:not([type]), input[type=text], input[type=password], input[type=search], textarea',
  combobox: 'select', option: 'option', heading: 'h1, h2, h3, h4, h5, h6', listitem: 'li',
  dialog: 'dialog', alert: '[role=alert]', status: '[role=status]', navigation: 'nav',
  region: 'section[aria-label], [role=region]', img: 'img', any: '*',
};
const shown = (el) => {
  if (!el.isConnected) return false;
  for (let d = el.closest('dialog'); d; d = d.parentElement && d.parentElement.closest('dialog'))
    if (!d.open) return false;
  if (el.tagName === 'OPTION') return shown(el.closest('select'));
  return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
};
const labelOf = (el) => {
  if (el.id) {
    const l = document.querySelector('label[for="' + CSS.escape(el.id) + '"]');
    if (l) return norm(l.textContent);
  }
  const wrap = el.closest('label');
  if (!wrap) return '';
  const copy = wrap.cloneNode(true);
  copy.querySelectorAll('select, input, textarea, button').forEach((n) => n.remove());
  return norm(copy.textContent);
};
const nameOf = (el) => {
  const aria = el.getAttribute('aria-label');
  if (aria) return norm(aria);
  const by = el.getAttribute('aria-labelledby');
  if (by) return norm(by.split(/\s+/).map((id) => (document.getElementById(id) || {}).textContent || '').join(' '));
  if (['INPUT', 'SELECT', 'TEXTAREA'].includes(el.tagName))
    return labelOf(el) || norm(el.getAttribute('placeholder')) || norm(el.title);
  if (el.tagName === 'DIALOG') {
    const h = el.querySelector('h1, h2, h3');
    return h ? norm(h.textContent) : '';
  }
  return norm(el.textContent) || norm(el.title);
};
const matches = (el, s) => {
  if (s.name !== undefined && s.name !== null && nameOf(el) !== s.name) return false;
  if (s.contains !== undefined && s.contains !== null && !nameOf(el).includes(s.contains)) return false;
  return shown(el);
};
const query = (root, s) => {
  let found = [...root.querySelectorAll(ROLES[s.role] || s.role)].filter((el) => matches(el, s));
  if (s.role === 'any') found = found.filter((el) => ![...el.children].some((c) => matches(c, s)));
  if (s.has) {
    found = found.filter((el) => query(el, s.has).length > 0);
    found = found.filter((el) => !found.some((o) => o !== el && el.contains(o)));
  }
  return found;
};
return query(scope || document, spec);
"""


def system_python():
    """The system's python3, which has the GTK bindings the drag source needs."""
    for path in ("/usr/bin/python3", shutil.which("python3")):
        if path and subprocess.run([path, "-c", "import gi; gi.require_version('Gtk', '3.0')"],
                                   capture_output=True).returncode == 0:
            return path
    return None


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], check=True, capture_output=True, text=True).stdout


class User:
    """Drives the launcher's page as a user does: finds controls by role and name,
    clicks them with the pointer, types into fields, chooses options, reads texts,
    drops files on the window and answers native file dialogs."""

    def __init__(self, app):
        self.app = app
        self.session = app.session

    # finding

    def all(self, role, name=None, contains=None, has=None, within=None):
        spec = {"role": role, "name": name, "contains": contains, "has": has}
        return self.app.js(FIND, spec, within)

    def find(self, role, name=None, contains=None, has=None, within=None, timeout=15):
        """The one shown element of this description, waited for; fails when none or several show."""
        what = f"{role} {name or contains or ''}".strip() + (f" holding {has}" if has else "")
        seen = []

        def one():
            found = self.all(role, name, contains, has, within)
            seen[:] = [len(found)]
            return found[0] if len(found) == 1 else None

        try:
            return wait_for(one, timeout, f"the {what}")
        except TestFailure:
            raise TestFailure(f"the {what}: {seen[0] if seen else 0} shown, not one") from None

    def gone(self, role, name=None, contains=None, has=None, within=None, timeout=15):
        wait_for(lambda: not self.all(role, name, contains, has, within), timeout,
                 f"the {role} {name or contains or ''} to go away")

    def row(self, role, name, within=None, timeout=15):
        """The list row holding a control of this role and name."""
        return self.find("listitem", has={"role": role, "name": name}, within=within, timeout=timeout)

    def text(self, element):
        # Content the engine has not laid out yet (content-visibility) has no inner text.
        return self.app.js("const e = arguments[0]; return (e.innerText.trim() || e.textContent)"
                           ".replace(/\\s+/g, ' ').trim()", element)

    def wait_text(self, text, within=None, timeout=15):
        """Waits until an element shows exactly this text; gives it."""
        return self.find("any", name=text, within=within, timeout=timeout)

    def state(self, element):
        """What a control shows: disabled, checked/pressed marks, value, the selected option's label."""
        return self.app.js("""
            const el = arguments[0];
            return {disabled: !!el.disabled, checked: el.getAttribute('aria-checked') || (el.checked ? 'true' : null),
                    current: el.getAttribute('aria-current'), value: el.value === undefined ? null : el.value,
                    option: el.tagName === 'SELECT' && el.selectedIndex >= 0
                      ? el.options[el.selectedIndex].textContent.trim() : null};""", element)

    def toasts(self):
        return self.app.js("return [...document.querySelectorAll('.toast')].map((t) => "
                           "({text: t.textContent, bad: t.classList.contains('bad')}))")

    def toast(self, text, bad=False, timeout=20):
        """Waits for a toast with this text (and badness); texts of other toasts are given on failure."""
        seen = []

        def shown():
            seen[:] = self.toasts()
            return any(t["text"] == text and t["bad"] == bad for t in seen)

        try:
            wait_for(shown, timeout, "the toast")
        except TestFailure:
            raise TestFailure(f"no {'bad ' if bad else ''}toast {text!r}; toasts shown: {seen!r}") from None

    # acting

    def click(self, element):
        """A pointer click in the element's centre. A control not drawn yet (a view
        fading in, a row the engine lays out late) is waited for; one that stays
        covered or undrawn fails."""
        last = []
        zoom = self.zoom()

        def clicked():
            try:
                if zoom == 1:
                    self.session.click(element)
                else:
                    self.pointer_click(element, zoom)
                return True
            except WebDriverError as e:
                if e.error not in ("element not interactable", "element click intercepted"):
                    raise
                last[:] = [e]
                return False

        try:
            wait_for(clicked, 10, "a control to take a click", interval=0.2)
        except TestFailure:
            what = self.app.js("const e = arguments[0]; return e.outerHTML.slice(0, 200)", element)
            raise TestFailure(f"{what} cannot be clicked: {last[0] if last else ''}") from None

    def zoom(self):
        return float(self.app.js("return getComputedStyle(document.documentElement).zoom || '1'"))

    def pointer_click(self, element, zoom):
        """A click of the real pointer. The driver's own click misses under the
        root's CSS zoom: the engine gives element boxes unzoomed while hit testing
        and the screen are zoomed, so the box is scaled here."""
        box = self.app.js("""
            const [e, zoom] = arguments;
            e.scrollIntoView({block: 'nearest', inline: 'nearest'});
            const r = e.getBoundingClientRect();
            const x = r.left + r.width / 2, y = r.top + r.height / 2;
            // Hit testing, unlike the boxes, takes zoomed coordinates.
            const top = document.elementFromPoint(x * zoom, y * zoom);
            return {x, y, free: top !== null && (top === e || e.contains(top))};""", element, zoom)
        if not box["free"]:
            raise WebDriverError(400, "element click intercepted", "something else is at its centre")
        left, top = self.window_origin()
        xdotool("mousemove", int(left + box["x"] * zoom), int(top + box["y"] * zoom))
        xdotool("click", 1)

    def press(self, role, name, within=None):
        element = self.find(role, name, within=within)
        wait_for(lambda: not self.state(element)["disabled"], 15, f"the {role} {name} to be enabled")
        self.click(element)
        return element

    def type(self, element, text, clear=True):
        if clear:
            self.session.clear(element)
        self.session.send_keys(element, text)

    def choose(self, select, label):
        """Chooses the option with this label in a select, as a click on the option does."""
        option = self.find("option", name=label, within=select)
        self.session.click(option)
        wait_for(lambda: self.state(select)["option"] == label, 10, f"the option {label} to be chosen")

    def navigate(self, page):
        """Clicks a page's button in the navigation and waits for its view's heading."""
        nav = self.find("navigation", name="Pages")
        self.press("button", page, within=nav)
        # The Play view's heading is the display title over its art.
        self.find("h1", "ORVEX" if page == "Play" else page, within=self.main())
        return self.main()

    def main(self):
        return self.find("main")

    # the desktop around the page

    def window_origin(self):
        rect = self.session.window_rect()
        return rect["x"], rect["y"]

    def drop_files(self, paths, while_over=None):
        """Drags files from a small window of another program onto the middle of the
        launcher's window with the pointer and lets go. `while_over` runs while the
        files hover over the window, before the drop."""
        python = system_python()
        check(python is not None, "no python with the GTK bindings for the drag source")
        width, height = map(int, xdotool("getdisplaygeometry").split())
        source = (10, height - 40)
        rect = self.session.window_rect()
        target = (rect["x"] + rect["width"] // 2, rect["y"] + rect["height"] // 2)
        here = os.path.dirname(os.path.abspath(__file__))
        proc = subprocess.Popen([python, os.path.join(here, "drag_source.py"), str(source[0]), str(source[1]), *paths],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            ready, _, _ = select.select([proc.stdout], [], [], 20)
            line = proc.stdout.readline() if ready else ""
            check(line.strip() == "ready",
                  f"the drag source did not show: {line!r} {proc.stderr.read() if proc.poll() is not None else ''}")
            xdotool("mousemove", source[0] + 20, source[1] + 15)
            xdotool("mousedown", 1)
            # Small steps first, so GTK sees a drag begin, then across to the window.
            for step in range(1, 6):
                xdotool("mousemove", source[0] + 20 + step * 8, source[1] + 15 - step * 8)
                time.sleep(0.05)
            for frac in (0.25, 0.5, 0.75, 1.0):
                xdotool("mousemove", int(source[0] + (target[0] - source[0]) * frac),
                        int(source[1] + (target[1] - source[1]) * frac))
                time.sleep(0.2)
            xdotool("mousemove", target[0] + 5, target[1] + 5)
            time.sleep(0.3)
            if while_over is not None:
                while_over()
            xdotool("mouseup", 1)
            time.sleep(0.3)
        finally:
            proc.stdin.close()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    def answer_file_dialog(self, title, path, folder=False, timeout=20):
        """Answers the launcher's native file dialog of this title with a path typed
        into its location field (Ctrl+L) and Enter, as a keyboard user does; when
        Enter only opened a folder, a second one chooses it. The dialog must start
        in a folder, not in its recent files (see file_dialog_env)."""
        def windows():
            return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                                  capture_output=True, text=True).stdout.split()

        wid = wait_for(windows, timeout, f"the file dialog {title!r}")[-1]
        xdotool("windowfocus", "--sync", wid)
        time.sleep(0.3)
        xdotool("key", "--clearmodifiers", "ctrl+l")
        time.sleep(0.2)
        xdotool("type", "--delay", "5", path)
        time.sleep(0.3)
        xdotool("key", "Return")
        # Enter may only have opened the folder; a second one chooses it. Once the
        # dialog is gone a key would reach the page instead.
        time.sleep(0.8)
        if folder and windows():
            xdotool("key", "Return")
        wait_for(lambda: not windows(), timeout, f"the file dialog {title!r} to close")


def file_dialog_env(folders):
    """Environment for a launcher whose file dialogs User.answer_file_dialog answers:
    GTK's settings from a private key file, in which the dialogs open in the
    working folder rather than in the recent files (where a typed folder cannot
    be chosen)."""
    settings = folders.path("config", "glib-2.0", "settings")
    os.makedirs(settings, exist_ok=True)
    with open(os.path.join(settings, "keyfile"), "w") as f:
        f.write("[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n")
    return {"GSETTINGS_BACKEND": "keyfile"}
