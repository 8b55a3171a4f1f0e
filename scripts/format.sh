#!/usr/bin/env bash
# Checks that the C++ sources follow .clang-format (clang-format 14); with --fix,
# rewrites them in place. Checks every tracked .cpp and .hpp outside page/.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"

mapfile -t files < <(git ls-files -- '*.cpp' '*.hpp' ':!:page/**')
if [ "${1:-}" = "--fix" ]; then
  "$CLANG_FORMAT" -i -- "${files[@]}"
else
  "$CLANG_FORMAT" --dry-run --Werror -- "${files[@]}"
fi
