#!/usr/bin/env bash
# Installs every system package the launcher and its tests need (Debian 12, as root).
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git clang-19 libclang-rt-19-dev clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libcurl4-openssl-dev nlohmann-json3-dev libzip-dev zlib1g-dev libpng-dev libbrotli-dev
  libssl-dev libsodium-dev libicu-dev libudev-dev libevdev-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  python3 python3-gi gir1.2-gtk-3.0 xvfb xauth dbus dbus-x11 webkit2gtk-driver
  unzip zip openssl x11-utils xdotool minisign
  # curl: the download benchmarks' outside program; ca-certificates: npm's https
  # (with --no-install-recommends nothing else brings it where Node is present).
  curl ca-certificates
  xdg-utils desktop-file-utils lintian
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian 12's own Node (18) is older than the page's tools need: fetch a newer one
# into the project once, where the page's build and tests find it.
"$(dirname "$0")/node.sh" >/dev/null
