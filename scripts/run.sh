#!/usr/bin/env bash
# Builds Tarnel and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
if [ -x build/release/app/tarnel ]; then
  exec build/release/app/tarnel "$@"
else
  exec build/release/cli/tarnel-cli --infobase examples/demo --user Администратор catalogs
fi
