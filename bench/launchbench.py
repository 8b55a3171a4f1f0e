#!/usr/bin/env python3
"""Memory of the launcher against a bare WebKitGTK shell, run by hand (also through
bench/startup.sh):

    bench/launchbench.py [PROGRAM] [PAIRS]

Both programs run as whole processes, alternating, on one furnished data home (a
version, both games' images, saves, mods, a catalogue mod) served by orvex_standin
on loopback. Per run: the time from exec to the first command answered, then the
anonymous memory (/proc/PID/smaps_rollup) of the UI, web and network processes
when idle (Play shows its data, the start's own work is over) and, for the
launcher, after one visit of each view. The bare shell (bench/bare_shell.c) is
built into the benchmark's own folder, which is removed at the end. Both paint on
the CPU (hardware acceleration policy "never" and WEBKIT_DISABLE_COMPOSITING_MODE),
so the figures are the page's and the
launcher's own cost.

What the start-up benchmark (page_startup.py) shares with this one lives here too:
the furnished home, the bare shell, the probe script both programs run at the start
of their page (ORVEX_TRACE_PROBE) and the reading of their reports."""

import contextlib
import json
import os
import signal
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import display  # noqa: E402

# A view's heading and the texts it shows once its data is in (the furnished home).
PLAY = ("ORVEX", ["orvex 0.2.9", "ROWAN", "What's new in orvex"])
TOUR = [
    ("Profiles", "Profiles", ["Rowan"]),
    ("Versions", "Versions", ["Orvex v0.2.9", "orvex 0.2.9"]),
    ("Mods", "Mods", ["Brighter Nights", "Lantern"]),
    ("Settings", "Settings", ["Kelvari White"]),
    ("Play", *PLAY),
]
BARE = ("bare shell", ["answered"])

# Runs at the start of the page's document. Reports "NAME EPOCH-MS" on the trace
# channel: "origin" (the navigation's start), "dcl" (DOMContentLoaded), "paint"
# (first contentful paint), "data" (the first frame painted after
# the start view shows its data) and, with a tour (which starts TOUR_AFTER ms after
# "data", when the idle memory has been read), "tour" once every view has shown its
# data in turn; "cmd NAME SENT ANSWERED" for each command the page sends.
PROBE = r"""
(() => {
  const trace = (text) => window.webkit.messageHandlers.trace.postMessage(text);
  const at = (t) => (performance.timeOrigin + t).toFixed(3);
  const mark = (name) => trace(name + ' ' + at(performance.now()));
  const START = %(start)s, TOUR = %(tour)s, TOUR_AFTER = %(tour_after)d;
  trace('origin ' + at(0));
  document.addEventListener('DOMContentLoaded', () => mark('dcl'));
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.name === 'first-contentful-paint') trace('paint ' + at(e.startTime));
    }).observe({type: 'paint', buffered: true});
  } catch (e) { trace('error paint timing: ' + e); }
  try {
    const ipc = window.webkit.messageHandlers.ipc;
    const send = ipc.postMessage.bind(ipc);
    ipc.postMessage = (text) => {
      const sent = performance.now();
      let name = '?';
      try { name = JSON.parse(text).cmd; } catch (e) {}
      const done = () => trace('cmd ' + name + ' ' + at(sent) + ' ' + at(performance.now()));
      const answer = send(text);
      answer.then(done, done);
      return answer;
    };
  } catch (e) { trace('error command timing: ' + e); }
  const shows = ([heading, texts]) => {
    const main = document.querySelector('main');
    const h = main && main.querySelector('h1');
    return !!h && h.textContent === heading && texts.every((t) => main.textContent.includes(t));
  };
  // Calls then in the task after the first frame painted with the view's data.
  const when = (view, then) => {
    const painted = () => requestAnimationFrame(() => setTimeout(then));
    if (document.documentElement && shows(view)) return painted();
    const watch = new MutationObserver(() => {
      if (!shows(view)) return;
      watch.disconnect();
      painted();
    });
    watch.observe(document, {subtree: true, childList: true, characterData: true});
  };
  const visit = (i) => {
    if (i === TOUR.length) return mark('tour');
    const [page, ...view] = TOUR[i];
    const button = [...document.querySelectorAll('nav[aria-label="Pages"] button')]
      .find((b) => b.textContent.trim() === page);
    if (!button) return trace('error no button ' + page);
    button.click();
    // A moment for what the view fetches after its data (art, icons).
    when(view, () => setTimeout(() => visit(i + 1), 1500));
  };
  when(START, () => { mark('data'); if (TOUR.length) setTimeout(() => visit(0), TOUR_AFTER); });
})();
"""


def tools(binary):
    """The helper programs, from the build folder of the launcher unless ORVEX_E2E_* name them."""
    build = os.path.dirname(os.path.dirname(os.path.dirname(binary)))
    for var, rel in (("ORVEX_E2E_STANDIN", "tests/support/standin/orvex_standin"),
                     ("ORVEX_E2E_FIXTURE_TOOL", "tests/support/fixtures/orvex_fixture_tool"),
                     ("ORVEX_E2E_STUBGAME", "tests/support/stubgame/orvex_stubgame")):
        os.environ.setdefault(var, os.path.join(build, rel))


@contextlib.contextmanager
def furnished_home(binary):
    """The stand-in and a data home as a used launcher leaves it; gives the folders
    (their env() points a program at the stand-in). Everything goes at the end."""
    from cases_net import NetFolders, StandIn
    from cases_page import furnish, furnish_running
    from harness import Launcher, User
    tools(binary)
    folders = NetFolders(prefix="orvex-bench-")
    try:
        with StandIn(folders) as hub:
            folders.hosts = hub.hosts_env()
            furnish(folders)
            # What the page makes with commands, made once through the driver; the
            # measured runs are not driven.
            with Launcher(binary, folders, log_name="furnish") as app:
                user = User(app)
                user.find("h1", "ORVEX", timeout=30)
                furnish_running(user, folders)
            yield folders
    finally:
        folders.remove()


def bare_shell(folders):
    """Builds the bare shell into the benchmark's folder; gives its path."""
    out = folders.path("bare-shell")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], check=True, capture_output=True,
                           text=True).stdout.split()
    subprocess.run(["cc", "-O2", os.path.join(HERE, "bare_shell.c"), *flags, "-o", out], check=True)
    return out


def probe(folders, name, start, tour=(), tour_after=0):
    """Writes a probe script for one program; gives its path."""
    path = folders.path(f"probe-{name}.js")
    with open(path, "w") as f:
        f.write(PROBE % {"start": json.dumps(list(start)), "tour": json.dumps([list(v) for v in tour]),
                         "tour_after": tour_after * 1000})
    return path


def descendants(pid):
    from harness import process_stats
    parents = {}
    for child, fields in process_stats():
        parents.setdefault(int(fields[1]), []).append(child)
    out, todo = [], [pid]
    while todo:
        kids = parents.get(todo.pop(), [])
        out += kids
        todo += kids
    return out


def anonymous_mb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Anonymous:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


class Run:
    """One program started as a whole process; collects what it reports on
    standard error: "answer" (first command answered), the probe's marks, and the
    commands the page sent. Times are milliseconds after the exec."""

    def __init__(self, argv, env):
        self.marks, self.commands, self.errors = {}, [], []
        self.seen = threading.Condition()
        self.started = time.time() * 1000
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     start_new_session=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for raw in self.proc.stderr:
            line = raw.decode(errors="replace").strip()
            with self.seen:
                if line.startswith("orvex-startup first-answer-us="):
                    self.marks["answer"] = int(line.split("=", 1)[1]) / 1000 - self.started
                elif line.startswith("orvex-trace cmd "):
                    name, sent, answered = line.split()[2:5]
                    self.commands.append((name, float(sent) - self.started, float(answered) - self.started))
                elif line.startswith("orvex-trace error"):
                    self.errors.append(line)
                elif line.startswith("orvex-trace "):
                    name, epoch = line.split()[1:3]
                    self.marks.setdefault(name, float(epoch) - self.started)
                self.seen.notify_all()

    def wait(self, names, timeout=60):
        with self.seen:
            if not self.seen.wait_for(lambda: all(n in self.marks for n in names) or self.errors, timeout):
                raise RuntimeError(f"{self.proc.args[0]}: no {', '.join(n for n in names if n not in self.marks)}"
                                   f" within {timeout} s")
            if self.errors:
                raise RuntimeError(f"{self.proc.args[0]}: {self.errors[0]}")
        return self.marks

    def memory(self, samples=3):
        """Anonymous memory (MB) of the UI process, its web and its network processes:
        the median of a few samples a second apart (the web process's heap moves)."""
        got = []
        for i in range(samples):
            if i:
                time.sleep(1)
            kids = descendants(self.proc.pid)
            web = sum(anonymous_mb(k) for k in kids if comm(k).startswith("WebKitWebProces"))
            net = sum(anonymous_mb(k) for k in kids if comm(k).startswith("WebKitNetworkPr"))
            got.append({"ui": anonymous_mb(self.proc.pid), "web": web, "network": net})
        return sorted(got, key=lambda m: sum(m.values()))[len(got) // 2]

    def stop(self):
        for sig, grace in ((signal.SIGTERM, 10), (signal.SIGKILL, 5)):
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                break
            try:
                self.proc.wait(grace)
                break
            except subprocess.TimeoutExpired:
                continue
        self.proc.wait()
        # Its web processes leave with it; wait until they have, so the next run
        # starts on a quiet machine.
        time.sleep(0.5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def trace_env(folders, probe_path):
    return folders.env(ORVEX_TRACE_STARTUP="1", ORVEX_TRACE_PROBE=probe_path)


def median(values):
    return statistics.median(values) if values else float("nan")


def memory_main():
    binary, pairs = display.arguments(__file__, "1600x1000x24")
    settle = 6  # seconds: the start's own work (update check, housekeeping) is over
    rows = {"launcher": [], "bare": []}
    with furnished_home(binary) as folders:
        programs = {
            "launcher": ([binary], trace_env(folders, probe(folders, "launcher", PLAY, TOUR, settle + 4))),
            "bare": ([bare_shell(folders)], trace_env(folders, probe(folders, "bare", BARE))),
        }
        for i in range(pairs):
            for name in (("launcher", "bare") if i % 2 == 0 else ("bare", "launcher")):
                argv, env = programs[name]
                with Run(argv, env) as run:
                    marks = run.wait(["answer", "data"])
                    time.sleep(settle)
                    row = {"answer": marks["answer"], "idle": run.memory()}
                    if name == "launcher":
                        run.wait(["tour"], 120)
                        time.sleep(settle)
                        row["tour"] = run.memory()
                rows[name].append(row)
                print(f"pair {i + 1:2} {name:8}: first answer {row['answer']:7.1f} ms  "
                      + "  ".join(f"{k} {sum(row[k].values()):6.1f} MB" for k in ("idle", "tour") if k in row),
                      flush=True)

    def mem(name, when, part=None):
        return median([sum(r[when].values()) if part is None else r[when][part] for r in rows[name]])

    print(f"\n{pairs} pairs, alternating, anonymous memory in MB (median)")
    print(f"{'':22s}{'UI':>8s}{'web':>8s}{'network':>9s}{'total':>9s}")
    for label, name, when in (("bare shell", "bare", "idle"), ("launcher idle", "launcher", "idle"),
                              ("launcher after a tour", "launcher", "tour")):
        print(f"{label:22s}" + "".join(f"{mem(name, when, p):8.1f}" for p in ("ui", "web")) +
              f"{mem(name, when, 'network'):9.1f}{mem(name, when):9.1f}")
    base = mem("bare", "idle")
    print(f"launcher idle over the bare shell:        {mem('launcher', 'idle') - base:+7.1f} MB (goal at most +40)")
    print(f"launcher after a tour over the bare shell: {mem('launcher', 'tour') - base:+7.1f} MB (goal at most +80)")
    a, b = median([r["answer"] for r in rows["launcher"]]), median([r["answer"] for r in rows["bare"]])
    print(f"exec -> first command answered: launcher {a:.1f} ms, bare shell {b:.1f} ms, ratio {a / b:.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(memory_main())
