#!/usr/bin/env bash
# Builds Tarnel twice and runs every test in both: the self-contained build with g++ and
# warnings as errors (then clang-tidy over its sources), and the package build (the controls
# as a shared library) with clang++ under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# Real infobases for the reader's tests, where the shared folder is beside the checkout.
if [ -z "${TARNEL_TEST_INFOBASES:-}" ] && [ -d ../shared/infobases ]; then
  export TARNEL_TEST_INFOBASES="$(cd ../shared/infobases && pwd)"
fi
if [ -z "${TARNEL_TEST_INFOBASES_EXTRA:-}" ] && [ -d ../shared/infobases-extra ]; then
  export TARNEL_TEST_INFOBASES_EXTRA="$(cd ../shared/infobases-extra && pwd)"
fi

# The code stays in the repository's format.
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

jobs=$(nproc)
# tarnel-cli.exe for Windows, into the folder where the ci build's Wine test runs it.
TARNEL_JOBS="$jobs" bash scripts/build-windows-cli.sh build/ci/tests/windows/windows
for preset in ci debug; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # The Wine tests cross-compile for Windows without the host's sanitizers: once is enough.
  skip=()
  [ "$preset" = ci ] || skip=(-E 'com_tests_wine|cli_wine_tests')
  if ! ASAN_OPTIONS=detect_leaks=1 ctest --preset "$preset" -j "$jobs" "${skip[@]}"; then
    # A real window manager on a busy machine now and then misses a window's first map; only
    # those cases get a second run, and only when nothing else failed.
    failed="build/$preset/Testing/Temporary/LastTestsFailed.log"
    if [ -s "$failed" ] && ! grep -qvE '^[0-9]+:(Placement|Program)\.' "$failed"; then
      echo "window-manager cases failed; running them once more:" >&2
      # By name: --rerun-failed goes by the numbers, which an -E run does not keep, and then
      # ran another case in the failed one's place.
      names=$(cut -d: -f2- "$failed" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd'|')
      ASAN_OPTIONS=detect_leaks=1 ctest --preset "$preset" --output-on-failure -R "^($names)\$" ||
        exit 1
    else
      exit 1
    fi
  fi
  # The static check, over the ci build's compile database (its generated headers built).
  if [ "$preset" = ci ]; then
    TARNEL_JOBS="$jobs" bash scripts/clang-tidy.sh build/ci
  fi
done

# The program starts headless and keeps running until it is stopped (timeout's 124).
status=0
QT_QPA_PLATFORM=offscreen timeout 5 build/ci/app/tarnel >/dev/null 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
  echo "tarnel did not stay up on the offscreen platform (status $status)" >&2
  exit 1
fi
# And installs into a staging folder.
DESTDIR="$(mktemp -d)" cmake --install build/ci >/dev/null
