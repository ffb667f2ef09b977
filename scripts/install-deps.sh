#!/usr/bin/env bash
# Installs Tarnel's dependencies from Debian packages: with --window only what building and
# running the programs needs (scripts/packages/window.txt), else the tests' too
# (scripts/packages/tests.txt). Safe to run again: packages already present are left alone
# and apt is not even asked.
set -euo pipefail
lists="$(cd "$(dirname "$0")" && pwd)/packages"

case "${1:-}" in
  --window) files=("$lists/window.txt") ;;
  "") files=("$lists/window.txt" "$lists/tests.txt") ;;
  *)
    echo "install-deps: неизвестный параметр \"$1\" (допустим только --window)" >&2
    exit 2
    ;;
esac

packages=()
for f in "${files[@]}"; do
  while read -r p _; do
    [ -n "$p" ] && [ "${p#\#}" = "$p" ] && packages+=("$p")
  done <"$f"
done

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
