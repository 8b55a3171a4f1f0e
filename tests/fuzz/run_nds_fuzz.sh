#!/usr/bin/env bash
# Builds the DS library's libFuzzer targets with clang and runs each for a while.
#   tests/fuzz/run_nds_fuzz.sh [BUILD_DIR] [SECONDS]
# BUILD_DIR defaults to build-nds-fuzz in the source tree, SECONDS (per target) to 10.
# Corpora are kept in BUILD_DIR/nds-corpus, crashes in BUILD_DIR/nds-crashes.
set -euo pipefail

src="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$src/build-nds-fuzz}"
seconds="${2:-10}"
targets=(rom lz blz narc nclr ncgr ncer nscr msg save)

# libstdc++ 12's std::expected needs clang 16 or later.
cxx="" cc=""
for v in 19 18 17 16; do
  if command -v "clang++-$v" >/dev/null; then cxx="clang++-$v" cc="clang-$v"; break; fi
done
: "${cxx:=clang++}" "${cc:=clang}"

cmake -S "$src" -B "$build" -G Ninja -DORVEX_FUZZ=ON -DORVEX_LAUNCHER=OFF -DORVEX_TESTS=ON \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" >/dev/null
ninja -C "$build" nds_fuzz_seeds "${targets[@]/#/nds_fuzz_}"

corpus="$build/nds-corpus"
crashes="$build/nds-crashes"
mkdir -p "$corpus" "$crashes"
"$build/tests/support/nds/nds_fuzz_seeds" "$corpus"

failed=()
for t in "${targets[@]}"; do
  mkdir -p "$corpus/$t" "$crashes/$t"
  echo "== nds_fuzz_$t for ${seconds}s"
  if ! "$build/libs/nds/fuzz/nds_fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -max_len=65536 -artifact_prefix="$crashes/$t/" -print_final_stats=1 "$corpus/$t" 2>"$build/nds-fuzz-$t.log"; then
    failed+=("$t")
    tail -n 40 "$build/nds-fuzz-$t.log"
  else
    grep -E '^stat::number_of_executed_units|^Done' "$build/nds-fuzz-$t.log" || true
  fi
done
if ((${#failed[@]})); then
  echo "fuzz targets that failed: ${failed[*]} (inputs in $crashes)"
  exit 1
fi
echo "all ${#targets[@]} targets ran ${seconds}s without a failure"
