#!/usr/bin/env bash
# Installs what building, running and testing the client needs on Debian 12.
set -euo pipefail

packages=(
  cmake g++ make pkg-config python3
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libx11-xcb-dev libgtest-dev
  bubblewrap xdg-dbus-proxy fonts-wqy-microhei
  xvfb xdotool x11-utils imagemagick openbox strace weston xwayland
)
if [ "${1:-}" = "--with-fuzzers" ]; then packages+=(clang libclang-rt-14-dev); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
