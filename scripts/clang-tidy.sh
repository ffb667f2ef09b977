#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy's checks) over the project's own sources in the ci build's
# compile database; any finding fails. The build must have run first: the sources include
# headers it generates. Usage: scripts/clang-tidy.sh [build folder] (build/ci by default).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/ci}"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "clang-tidy: нет $build/compile_commands.json (сначала соберите $build)" >&2
  exit 2
fi
root="$(pwd)"
# The tracked sources only: not moc's or uic's output under the build folder.
mapfile -t files < <(git ls-files '*.cpp' | sed "s|^|$root/|")
# run-clang-tidy takes regular expressions; each file is matched as written.
patterns=()
for f in "${files[@]}"; do
  patterns+=("^$(printf '%s' "$f" | sed 's/[][\.*^$+?(){}|]/\\&/g')\$")
done
run-clang-tidy -p "$build" -j "${TARNEL_JOBS:-$(nproc)}" -quiet "${patterns[@]}" >"$build/clang-tidy.log" 2>&1 || {
  grep -E '(warning|error):' "$build/clang-tidy.log" | sort -u >&2 || cat "$build/clang-tidy.log" >&2
  exit 1
}
