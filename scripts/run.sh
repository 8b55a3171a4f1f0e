#!/usr/bin/env bash
# Builds the page and the launcher in build-run/ and starts it (build/ is left to
# the README's install command, which builds a Release there):
#   scripts/run.sh [LAUNCHER ARGUMENTS...]
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

"$ROOT/scripts/deps.sh"

# The page is built by the launcher's build (npm ci when needed, then npm run build).
cmake -S "$ROOT" -B "$ROOT/build-run" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_TESTS=OFF -DORVEX_AUTOMATION=OFF
cmake --build "$ROOT/build-run" --target orvex-launcher

PROG="$ROOT/build-run/src/main/orvex-launcher"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): starting the launcher under xvfb-run." >&2
  echo "Nothing will be visible; stop it with Ctrl+C." >&2
  exec xvfb-run -a -s "-screen 0 1400x900x24" "$PROG" "$@"
fi
exec "$PROG" "$@"
