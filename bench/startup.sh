#!/usr/bin/env bash
# Start-up cost and memory of the launcher against a bare WebKitGTK shell, run by hand:
#   bench/startup.sh [PROGRAM] [PAIRS]
# Whole processes, alternating, on a furnished data home served by the loopback
# stand-in: exec -> first command answered, anonymous memory idle and after one
# visit of each view. See bench/launchbench.py; page_startup.py times the page.
exec python3 "$(dirname "$0")/launchbench.py" "$@"
