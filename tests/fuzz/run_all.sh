#!/usr/bin/env bash
# Builds every libFuzzer target with clang and sanitizers, then runs each for
# FUZZ_SECONDS (default 10). Usage: run_all.sh BUILD_DIR
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-10}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
  -DORVEX_FUZZ=ON -DORVEX_LAUNCHER=OFF -DORVEX_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
mapfile -t targets < <(grep -v '^$' "$BUILD/fuzzers.txt")
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus="$BUILD/corpus/$name"
  mkdir -p "$corpus"
  # Targets whose inputs are archives start from a few valid ones.
  case "$name" in modpack_package_fuzz | archive_fuzz) python3 "$ROOT/tests/fuzz/make_seeds.py" "$corpus" ;; esac
  echo "fuzz: $name for ${SECONDS_EACH}s"
  "$t" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -print_final_stats=0 "$corpus" 2>"$BUILD/$name.log" \
    || { tail -n 60 "$BUILD/$name.log"; echo "fuzz: $name FAILED"; exit 1; }
done
echo "fuzz: ${#targets[@]} targets clean"
