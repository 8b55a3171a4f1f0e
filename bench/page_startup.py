#!/usr/bin/env python3
"""Start-up of the page in the real launcher, run by hand:

    bench/page_startup.py [PROGRAM] [RUNS]

Per run, through WebKitWebDriver: the time from the launcher's exec to the
frame's first paint with an overview (the page's mark "orvex-frame-painted"),
next to the first contentful paint; and, when the page was built with
VITE_ORVEX_PERF=1, the tasks over 50 ms during start-up. Without a display it
runs itself under xvfb-run with a session bus of its own."""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import display  # noqa: E402


def process_start_epoch(pid):
    """When a process was started, in seconds since 1970 (to about 10 ms)."""
    ticks = os.sysconf("SC_CLK_TCK")
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    started = int(stat[stat.rindex(")") + 2:].split()[19]) / ticks
    with open("/proc/uptime") as f:
        uptime = float(f.read().split()[0])
    return time.time() - uptime + started


def one_run(binary):
    from harness import DataFolders, Launcher, launcher_pids, wait_for
    folders = DataFolders()
    with Launcher(binary, folders) as app:
        pid = next(iter(launcher_pids(binary, folders)))
        exec_at = process_start_epoch(pid)
        got = wait_for(lambda: app.js("""
            const mark = performance.getEntriesByName('orvex-frame-painted')[0];
            const ready = performance.getEntriesByName('orvex-frame-ready')[0];
            const fcp = performance.getEntriesByName('first-contentful-paint')[0];
            const nav = performance.getEntriesByType('navigation')[0];
            const status = document.getElementById('status');
            const old = status && status.dataset.repo ? performance.now() : null;
            if (!mark && !(old && fcp)) return null;
            return {origin: performance.timeOrigin, mark: mark ? mark.startTime : null, ready: ready ? ready.startTime : null, fcp: fcp ? fcp.startTime : null,
                    dcl: nav ? nav.domContentLoadedEventEnd : null};"""), 30, "the first paint")
        time.sleep(5.5)  # the long-task probe records the first 5 s
        long_tasks = app.js("return window.__orvexLongTasks || null")
    folders.remove()
    to_ms = lambda rel: None if rel is None else (got["origin"] + rel) / 1000.0 - exec_at
    return {
        "exec_to_frame_ms": None if got["mark"] is None else to_ms(got["mark"]) * 1000,
        "exec_to_fcp_ms": None if got["fcp"] is None else to_ms(got["fcp"]) * 1000,
        "exec_to_origin_ms": to_ms(0) * 1000,
        "dcl_ms": got["dcl"],
        "origin_to_frame_ms": got["mark"],
        "origin_to_ready_ms": got["ready"],
        "exec_to_ready_ms": None if got["ready"] is None else to_ms(got["ready"]) * 1000,
        "origin_to_fcp_ms": got["fcp"],
        "long_tasks": long_tasks,
    }


def main():
    binary, runs = display.arguments(__file__, "1600x1000x24")
    results = [one_run(binary) for _ in range(runs)]
    for key in ("exec_to_origin_ms", "dcl_ms", "origin_to_fcp_ms", "origin_to_ready_ms", "origin_to_frame_ms",
                "exec_to_fcp_ms", "exec_to_ready_ms", "exec_to_frame_ms"):
        values = [r[key] for r in results if r[key] is not None]
        if values:
            print(f"{key:20s} median {statistics.median(values):7.1f}  min {min(values):7.1f}  max {max(values):7.1f}"
                  f"  (n={len(values)})")
    tasks = [r["long_tasks"] for r in results]
    if all(t is None for t in tasks):
        print("long tasks: not recorded (build the page with VITE_ORVEX_PERF=1)")
    else:
        for i, t in enumerate(tasks):
            print(f"run {i + 1}: tasks over 50 ms: " + (", ".join(f"{x['duration']:.0f} ms at {x['start']:.0f}" for x in t) or "none"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
