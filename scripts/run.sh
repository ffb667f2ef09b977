#!/usr/bin/env bash
# Builds the programs (no tests, no benchmarks) and starts Tarnel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --window
cmake --preset release -DTARNEL_BUILD_TESTS=OFF -DTARNEL_BUILD_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)"
if [ -x build/release/app/tarnel ]; then
  exec build/release/app/tarnel "$@"
else
  exec build/release/cli/tarnel-cli --infobase examples/demo --user Администратор catalogs
fi
