#!/usr/bin/env bash
# Start-up cost of the launcher, run by hand:
#   bench/startup.sh [PROGRAM] [RUNS]
# Time from exec to the first page command answered, and resident memory (RSS) of
# the UI, web and network processes at that moment. Without a display it runs
# itself under xvfb-run; it always uses a session bus and data folders of its own.
set -euo pipefail
PROG=$(realpath "${1:-build/src/main/orvex-launcher}")
RUNS=${2:-10}
if [ -z "${ORVEX_BENCH_INNER:-}" ]; then
  export ORVEX_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- "$0" "$PROG" "$RUNS"
fi
exec python3 - "$PROG" "$RUNS" <<'PY'
import os, signal, statistics, subprocess, sys, tempfile, time

prog, runs = sys.argv[1], int(sys.argv[2])
home = tempfile.mkdtemp(prefix="orvex-bench-")
env = dict(os.environ, ORVEX_TRACE_STARTUP="1", XDG_DATA_HOME=home + "/data",
           XDG_CACHE_HOME=home + "/cache", XDG_CONFIG_HOME=home + "/config")

def children(pid):
    out = []
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            with open(f"/proc/{p}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        if ppid == pid:
            out.append(int(p))
            out += children(int(p))
    return out

def rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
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

rows = []
for i in range(runs):
    t0 = time.time_ns() // 1000
    p = subprocess.Popen([prog], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    answered = None
    deadline = time.time() + 30
    while time.time() < deadline:
        line = p.stderr.readline()
        if not line:
            break
        if line.startswith("orvex-startup first-answer-us="):
            answered = int(line.split("=", 1)[1])
            break
    if answered is None:
        p.kill()
        sys.exit(f"run {i + 1}: no command was answered (exit {p.poll()})")
    kids = children(p.pid)
    web = sum(rss_mb(k) for k in kids if comm(k).startswith("WebKitWebProces"))
    net = sum(rss_mb(k) for k in kids if comm(k).startswith("WebKitNetworkPr"))
    ui = rss_mb(p.pid)
    ms = (answered - t0) / 1000
    rows.append((ms, ui, web, net))
    print(f"run {i + 1:2}: {ms:7.1f} ms  UI {ui:6.1f} MB  web {web:6.1f} MB  network {net:5.1f} MB", flush=True)
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    time.sleep(0.3)

def summary(name, col, unit):
    vals = [r[col] for r in rows]
    print(f"{name:8} median {statistics.median(vals):7.1f} {unit}  min {min(vals):7.1f}  max {max(vals):7.1f}")

print(f"{runs} runs of {prog} (first run with empty data folders)")
summary("time", 0, "ms")
summary("UI", 1, "MB")
summary("web", 2, "MB")
summary("network", 3, "MB")
PY
