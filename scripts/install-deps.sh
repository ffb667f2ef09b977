#!/usr/bin/env bash
# Installs every build and test dependency from Debian packages. Safe to run again:
# packages already present are left alone and apt is not even asked.
set -euo pipefail

packages=(
  build-essential cmake ninja-build clang clang-format pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools
  qt6-translations-l10n libqt6svg6 qt6-qpa-plugins libgl-dev
  nlohmann-json3-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
  libxlsxwriter-dev python3-openpyxl
  xvfb xauth imagemagick fonts-dejavu-core openbox xdotool
  g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 wine
  libpq-dev postgresql
  libsqlite3-dev sqlite3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
