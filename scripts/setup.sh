#!/usr/bin/env bash
# Installs every Debian and npm package the build and the tests need.
# Quick when everything is already there.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config git
  juce-modules-source
  libgtest-dev libgmock-dev googletest
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev
  libxcursor-dev libgl-dev libjpeg-dev libpng-dev zlib1g-dev
  fonts-dejavu-core
  xvfb x11-utils x11-apps xauth netpbm
  clang libclang-rt-14-dev
)
# The machine may bring its own Node.js; Debian's conflicts with it.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The firmware assembler, pinned by the lock file.
if [ ! -x "$here/firmware/node_modules/.bin/asm80" ] && [ -f "$here/firmware/package.json" ]; then
  (cd "$here/firmware" && npm ci --no-audit --no-fund --silent)
fi
