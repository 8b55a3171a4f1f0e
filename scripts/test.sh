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

# A fresh Debian 12 has only its own Node 18, older than the page's tools need:
# with that one first on PATH the page must still build and pass its tests, on the
# Node the scripts then choose.
OLD_NODE=$(scripts/node.sh --fetch 18.19.0)
PATH="$OLD_NODE:$PATH" ROOT="$ROOT" bash -euo pipefail -c '
  NODE_BIN=$(scripts/node.sh)
  if [ "$("$NODE_BIN/node" --version)" = v18.19.0 ]; then
    echo "scripts/node.sh chose Node 18" >&2
    exit 1
  fi
  config/build_page.sh "$ROOT/page" "$ROOT/build-test/page-old-node.stamp"
  cd page && "$NODE_BIN/node" node_modules/vitest/vitest.mjs run'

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
