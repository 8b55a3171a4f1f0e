#!/usr/bin/env python3
"""Runs one end-to-end case against the real launcher.

    run.py --launcher PATH CASE

Starts one Xvfb for the run and a private session bus (dbus-run-session) in
which the case runs. Exits 0 on success, 1 on failure, and 77 (skipped) when
WebKitWebDriver or Xvfb is not installed or the case cannot run here (it calls
harness.skip).
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77


def start_xvfb():
    """Starts Xvfb on a free display; gives (process, display name)."""
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "2560x1600x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_fd)
    number = b""
    with os.fdopen(read_fd, "rb") as r:
        while not number.endswith(b"\n"):
            chunk = r.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        proc.kill()
        proc.wait()
        raise RuntimeError("Xvfb did not start")
    return proc, ":" + number.decode().strip()


def all_cases():
    """The cases of cases.py and of every cases_<area>.py beside it."""
    import glob
    import importlib
    from cases import CASES
    found = dict(CASES)
    for path in sorted(glob.glob(os.path.join(HERE, "cases_*.py"))):
        found.update(importlib.import_module(os.path.basename(path)[:-3]).CASES)
    return found


def outside(args):
    CASES = all_cases()
    if args.case not in CASES:
        print(f"unknown case {args.case!r}; known: {', '.join(CASES)}", file=sys.stderr)
        return 2
    _, needs_driver = CASES[args.case]
    missing = [tool for tool in ["Xvfb"] + (["WebKitWebDriver"] if needs_driver else [])
               if shutil.which(tool) is None]
    if missing:
        return skipped(args.case, f"{' and '.join(missing)} not installed")
    if not os.access(args.launcher, os.X_OK):
        print(f"the launcher {args.launcher!r} is not an executable file", file=sys.stderr)
        return 1

    xvfb, display = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        return subprocess.call(
            ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__), "--inside",
             "--launcher", os.path.abspath(args.launcher), args.case], env=env)
    finally:
        xvfb.send_signal(signal.SIGTERM)
        try:
            xvfb.wait(10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()


def skipped(case, reason):
    """What a case that cannot run here exits with (SKIP_RETURN_CODE of its ctest)."""
    print(f"SKIP {case}: {reason}", file=sys.stderr)
    return SKIP


def run_case(case, run, launcher):
    """Runs one case in this process; gives the exit status."""
    from harness import Skipped, TestFailure
    try:
        run(launcher)
    except Skipped as e:
        return skipped(case, e)
    except TestFailure as e:
        print(f"FAIL {case}: {e}", file=sys.stderr)
        return 1
    except Exception:
        traceback.print_exc()
        print(f"FAIL {case}: error in the test", file=sys.stderr)
        return 1
    print(f"PASS {case}")
    return 0


def inside(args):
    run, _ = all_cases()[args.case]
    return run_case(args.case, run, args.launcher)


def main():
    sys.path.insert(0, HERE)
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--inside", action="store_true")
    parser.add_argument("case")
    args = parser.parse_args()
    return inside(args) if args.inside else outside(args)


if __name__ == "__main__":
    sys.exit(main())
