#!/bin/sh
# Builds the page into page/dist: installs its packages only when node_modules is
# missing or package-lock.json changed since the last install.
#   build_page.sh PAGE_SOURCE_DIR STAMP_FILE
set -eu
# A Node the page's tools run on (the system's may be too old).
PATH="$("$(dirname "$0")/../scripts/node.sh"):$PATH"
export PATH
cd "$1"
if [ ! -d node_modules ] || [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci
fi
npm run build
touch "$2"
