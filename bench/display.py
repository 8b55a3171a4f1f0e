"""What the page benchmarks share: their command line and their display."""

import os
import shutil
import subprocess
import sys


def arguments(script, screen):
    """PROGRAM and COUNT from the command line (PROGRAM defaults to the build's
    launcher, COUNT to 5). Without a display of the benchmark's own, runs `script`
    again under xvfb-run (`screen` as WxHxD) with a session bus of its own and
    exits with its status; without WebKitWebDriver, exits with 1."""
    binary = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else "build/src/main/orvex-launcher")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    if not os.environ.get("ORVEX_BENCH_INNER"):
        env = dict(os.environ, ORVEX_BENCH_INNER="1")
        sys.exit(subprocess.call(["xvfb-run", "-a", "-s", f"-screen 0 {screen}", "dbus-run-session", "--",
                                  sys.executable, os.path.abspath(script), binary, str(count)], env=env))
    if shutil.which("WebKitWebDriver") is None:
        print("WebKitWebDriver is not installed", file=sys.stderr)
        sys.exit(1)
    return binary, count
