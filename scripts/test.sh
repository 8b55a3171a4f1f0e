#!/usr/bin/env bash
# Builds the launcher with its tests and benchmarks (warnings are errors) and runs every test:
# unit, end-to-end (real window under Xvfb through WebKitWebDriver), the layering
# probes and a short fuzz pass; the C++ formatting is checked first.
# Installs what it needs on Debian 12 (run as root, or with sudo available).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=$(nproc)

./scripts/deps.sh
./scripts/format.sh

# The benchmarks are built too, so they keep compiling; ctest runs none of them.
cmake -S "$ROOT" -B "$ROOT/build-test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_TESTS=ON -DORVEX_WERROR=ON \
  -DORVEX_BENCH=ON
cmake --build "$ROOT/build-test" -j "$JOBS"

# Short fuzz pass over the parsers (the long runs are done by hand).
if [ -x tests/fuzz/run_all.sh ]; then
  FUZZ_SECONDS="${FUZZ_SECONDS:-10}" tests/fuzz/run_all.sh "$ROOT/build-fuzz"
fi

# A private session bus lets the single-instance tests run; the end-to-end tests
# start their own.
# The end-to-end cases drive real windows under Xvfb with software rendering; on a
# loaded machine one can miss a deadline, so a failed test gets one more run.
dbus-run-session -- ctest --test-dir "$ROOT/build-test" --output-on-failure -j "$JOBS" --timeout 600 \
  --repeat until-pass:2
