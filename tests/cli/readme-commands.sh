#!/usr/bin/env bash
# The README's tarnel-cli commands, exactly as written, from a folder laid out as the
# checkout (the demo infobase, and scripts/tarnel-cli standing for the built program, as
# the real wrapper does once it has built it): each must succeed with nothing on standard
# error and write the file it names. And the wrapper itself must be runnable as written.
# Usage: readme-commands.sh SOURCE_DIR CLI WORK_DIR
set -uo pipefail
src="$1" cli="$2" work="$3"
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

[ -x "$src/scripts/tarnel-cli" ] || fail "scripts/tarnel-cli is not executable"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  mode="$(git -C "$src" ls-files -s scripts/tarnel-cli | cut -d' ' -f1)"
  [ "$mode" = 100755 ] || fail "scripts/tarnel-cli is not executable in git (mode $mode)"
fi

rm -rf "$work"
mkdir -p "$work/scripts"
ln -s "$src/examples" "$work/examples"
printf '#!/bin/sh\nexec "%s" "$@"\n' "$cli" >"$work/scripts/tarnel-cli"
chmod +x "$work/scripts/tarnel-cli"

# The indented lines that start with scripts/tarnel-cli, and the sqlite3 queries over what
# they wrote, with their continuations. An example on the demo that calls the bare
# tarnel-cli would fail as written in a checkout: the program is not on the PATH there.
commands=()
command=""
while IFS= read -r line; do
  if [ -n "$command" ]; then
    command+=$'\n'"$line"
  elif [[ "$line" =~ ^\ {4}scripts/tarnel-cli ]]; then
    command="$line"
  elif [[ "$line" =~ ^\ {4}sqlite3\  ]] && command -v sqlite3 >/dev/null; then
    command="$line"
  elif [[ "$line" =~ ^\ {4}tarnel-cli\ .*examples/ ]]; then
    fail "the bare tarnel-cli, not found in a checkout: $line"
    continue
  else
    continue
  fi
  quotes="${command//[^\']/}"
  if [[ "$line" != *\\ ]] && [ $((${#quotes} % 2)) -eq 0 ]; then
    commands+=("$command")
    command=""
  fi
done <"$src/README.md"
[ "${#commands[@]}" -ge 5 ] || fail "only ${#commands[@]} commands found in README.md"

for c in "${commands[@]}"; do
  (cd "$work" && bash -c "$c" >"$work/out" 2>"$work/err")
  code=$?
  [ "$code" -eq 0 ] || fail "exit $code: $c: $(head -c 300 "$work/err")"
  [ ! -s "$work/err" ] || fail "standard error: $c: $(head -c 300 "$work/err")"
  [ -s "$work/out" ] || [[ "$c" =~ --(output|sqlite)\  ]] || fail "no output: $c"
  if [[ "$c" =~ --(output|sqlite)\ ([^ ]+) ]]; then
    [ -s "$work/${BASH_REMATCH[2]}" ] || fail "no file ${BASH_REMATCH[2]}: $c"
  fi
done
echo "readme-commands: ${#commands[@]} commands"
[ "$failures" -eq 0 ] || exit 1
