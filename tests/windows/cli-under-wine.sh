#!/usr/bin/env bash
# Runs tarnel-cli.exe under Wine beside the Linux tarnel-cli and compares exit code,
# standard output and standard error byte for byte: on the demo and on the real infobases
# (TARNEL_TEST_INFOBASES, TARNEL_TEST_INFOBASES_EXTRA), through the built-in server and
# through COM (the test server registered under Tarnel.TestApplication), whose reference
# counts must be back at zero after every run.
# Usage: cli-under-wine.sh SOURCE_DIR LINUX_CLI WORK_DIR
set -uo pipefail
src="$1" linux_cli="$2" work="$3"
name=cli_wine_tests
progid=Tarnel.TestApplication

skip() {
  echo "$name: SKIPPED: $*"
  exit 0
}
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
  skip "x86_64-w64-mingw32-g++-posix not found (Debian package g++-mingw-w64-x86-64)"
[ -f /usr/x86_64-w64-mingw32/lib/libz.a ] ||
  skip "the Windows zlib not found (Debian package libz-mingw-w64-dev)"
# The Windows build makes SQLite's sqlite3.c with tclsh.
command -v tclsh >/dev/null || skip "tclsh not found (Debian package tcl)"
wine=$(command -v wine || true)
[ -n "$wine" ] || skip "wine not found (Debian packages wine64 and wine)"
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# The dumps are read back with SQLite's own command line.
sqlite3=$(command -v sqlite3 || true)
[ -n "$sqlite3" ] ||
  echo "$name: the dump part SKIPPED: sqlite3 not found (Debian package sqlite3)"

mkdir -p "$work"
if ! TARNEL_JOBS="${TARNEL_JOBS:-2}" bash "$src/scripts/build-windows-cli.sh" "$work/windows" \
  >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  echo "$name: the Windows build failed"
  exit 1
fi
exe="$work/windows/tarnel-cli/tarnel-cli.exe"
server="$work/windows/build/tests/windows/server/tarnel-test-server.dll"
code_page="$work/windows/build/tests/windows/server/console-code-page.exe"

# Wine takes Z: for the Unix root.
winpath() { local p="${1//\//\\}"; printf 'Z:%s' "$p"; }

export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all
# No Mono or Gecko download prompts while the prefix is made, and no windows.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# A prefix whose making was cut short is made again; Wine writes system.reg last.
if [ -d "$WINEPREFIX" ] && [ ! -f "$WINEPREFIX/system.reg" ]; then
  rm -rf "$WINEPREFIX"
fi
# One server for every run below, gone when the test ends.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null; "$wineserver" -w 2>/dev/null' EXIT
if ! "$wine" regsvr32 /s "$(winpath "$server")"; then
  echo "$name: registering the test COM server failed"
  exit 1
fi

run="$work/run"
rm -rf "$run"
mkdir -p "$run"
log="$run/server.log"
TARNEL_TEST_SERVER_LOG="$(winpath "$log")"
export TARNEL_TEST_SERVER_LOG
failures=0 runs=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The exit code and both streams of one run into $run/<tag>.{code,out,err}.
capture() {
  local tag="$1" input="$2"
  shift 2
  printf '%s' "$input" | "$@" >"$run/$tag.out" 2>"$run/$tag.err"
  echo $? >"$run/$tag.code"
  # Standard error is text, with the system's line ends; standard output is bytes as asked.
  sed -i 's/\r$//' "$run/$tag.err"
}

same() {
  local what="$1" a="$2" b="$3"
  for part in code out err; do
    if ! cmp -s "$run/$a.$part" "$run/$b.$part"; then
      fail "$what: $part differs"
      diff <(head -c 2000 "$run/$a.$part") <(head -c 2000 "$run/$b.$part") | head -20
      return 1
    fi
  done
}

# check [--input TEXT] ARGS...: the Linux build, then the Windows one with the built-in
# server and through COM, all alike.
check() {
  local input=""
  if [ "$1" = --input ]; then
    input="$2"
    shift 2
  fi
  local what="$*"
  runs=$((runs + 1))
  capture linux "$input" "$linux_cli" "$@"
  capture builtin "$input" "$wine" "$exe" "$@"
  # Wine has lost a built-in run too (exit 1 where Linux gave 0, seen once with the walks
  # side by side on a machine loaded past its cores): tried once more, saying what it gave.
  if ! cmp -s "$run/linux.code" "$run/builtin.code"; then
    echo "cli_wine_tests: retrying built-in: $what (exit $(cat "$run/builtin.code"):" \
      "$(head -c 300 "$run/builtin.err"))"
    capture builtin "$input" "$wine" "$exe" "$@"
  fi
  same "built-in: $what" linux builtin
  rm -f "$log"
  capture com "$input" "$wine" "$exe" --server "$progid" "$@"
  # Wine loses a COM run now and then on a loaded machine (seen about once in a few hundred,
  # the server never loaded): such a run is tried once more, saying what it gave.
  if ! cmp -s "$run/linux.code" "$run/com.code" && ! [ -s "$log" ]; then
    echo "cli_wine_tests: retrying over COM: $what (exit $(cat "$run/com.code"):" \
      "$(head -c 300 "$run/com.err"))"
    capture com "$input" "$wine" "$exe" --server "$progid" "$@"
  fi
  same "COM: $what" linux com
  if ! grep -qE '^created [1-9][0-9]* live 0 references 0$' "$log" 2>/dev/null; then
    fail "COM: $what: the test server's counts: $(cat "$log" 2>/dev/null || echo none)"
  fi
}

# dump_check ARGS...: `dump --sqlite` by the Linux build, by the Windows one with the built-in
# server and by the Windows one over COM, each into a folder of its own under a Cyrillic
# name: the same exit code and streams, the same `sqlite3 .dump` text, a sound file
# (integrity_check "ok", no dangling foreign key), and nothing else left in the folder.
dump_check() {
  local what="dump: $*" tag text
  runs=$((runs + 1))
  rm -rf "$run/dump"
  mkdir -p "$run/dump/linux" "$run/dump/builtin" "$run/dump/com"
  capture linux "" "$linux_cli" "$@" dump --sqlite "$run/dump/linux/выгрузка.sqlite"
  capture builtin "" "$wine" "$exe" "$@" dump --sqlite "$(winpath "$run/dump/builtin/выгрузка.sqlite")"
  if ! cmp -s "$run/linux.code" "$run/builtin.code"; then
    echo "cli_wine_tests: retrying built-in: $what (exit $(cat "$run/builtin.code"):" \
      "$(head -c 300 "$run/builtin.err"))"
    rm -rf "$run/dump/builtin" && mkdir -p "$run/dump/builtin"
    capture builtin "" "$wine" "$exe" "$@" dump --sqlite "$(winpath "$run/dump/builtin/выгрузка.sqlite")"
  fi
  rm -f "$log"
  capture com "" "$wine" "$exe" --server "$progid" "$@" dump --sqlite \
    "$(winpath "$run/dump/com/выгрузка.sqlite")"
  if ! cmp -s "$run/linux.code" "$run/com.code" && ! [ -s "$log" ]; then
    echo "cli_wine_tests: retrying over COM: $what (exit $(cat "$run/com.code"):" \
      "$(head -c 300 "$run/com.err"))"
    rm -rf "$run/dump/com" && mkdir -p "$run/dump/com"
    capture com "" "$wine" "$exe" --server "$progid" "$@" dump --sqlite \
      "$(winpath "$run/dump/com/выгрузка.sqlite")"
  fi
  if ! grep -qE '^created [1-9][0-9]* live 0 references 0$' "$log" 2>/dev/null; then
    fail "COM: $what: the test server's counts: $(cat "$log" 2>/dev/null || echo none)"
  fi
  same "built-in: $what" linux builtin
  same "COM: $what" linux com
  [ "$(cat "$run/linux.code")" = 0 ] || return 0
  sqlite3 "$run/dump/linux/выгрузка.sqlite" .dump >"$run/dump/linux.sql"
  for tag in builtin com; do
    local file="$run/dump/$tag/выгрузка.sqlite"
    if [ "$(ls -A "$run/dump/$tag")" != выгрузка.sqlite ]; then
      fail "$tag: $what: the folder holds: $(ls -A "$run/dump/$tag" | tr '\n' ' ')"
      continue
    fi
    sqlite3 "$file" .dump >"$run/dump/$tag.sql" 2>&1
    if ! cmp -s "$run/dump/linux.sql" "$run/dump/$tag.sql"; then
      fail "$tag: $what: the .dump text differs from the Linux build's"
      diff "$run/dump/linux.sql" "$run/dump/$tag.sql" | head -10
    fi
    text="$(sqlite3 "$file" 'PRAGMA integrity_check' 2>&1)"
    [ "$text" = ok ] || fail "$tag: $what: integrity_check: $(head -c 300 <<<"$text")"
    text="$(sqlite3 "$file" 'PRAGMA foreign_key_check' 2>&1)"
    [ -z "$text" ] || fail "$tag: $what: foreign_key_check: $(head -c 300 <<<"$text")"
  done
}

catalogs_of() {
  "$linux_cli" "$@" catalogs 2>/dev/null | cut -f1
}

# Every command on every catalog of an infobase, and its dump.
walk() {
  check "$@" catalogs
  [ -z "$sqlite3" ] || dump_check "$@"
  while IFS= read -r catalog; do
    for command in structure tree export; do
      check "$@" "$command" "$catalog"
    done
  done < <(catalogs_of "$@")
}

# The walks, each over one infobase, run side by side (TARNEL_WINE_JOBS at a time, 4 by
# default), each in a folder of its own with its own server log; they check what they
# checked one after another, in a fraction of the time. Their reports and counts are
# gathered at the end.
walk_jobs="${TARNEL_WINE_JOBS:-4}"
walks=0
walk_job() {
  local dir="$run/walk-$walks"
  walks=$((walks + 1))
  mkdir -p "$dir"
  (
    run="$dir" log="$dir/server.log" failures=0 runs=0
    TARNEL_TEST_SERVER_LOG="$(winpath "$log")"
    export TARNEL_TEST_SERVER_LOG
    walk "$@" >"$dir/report.txt" 2>&1
    echo "$failures $runs" >"$dir/counts"
  ) &
  while [ "$(jobs -rp | wc -l)" -ge "$walk_jobs" ]; do
    wait -n
  done
}

demo=(--infobase "$src/examples/demo" --user Администратор)
walk_job "${demo[@]}"
check "${demo[@]}" export Номенклатура --csv --header --separator ", "
check "${demo[@]}" export Номенклатура --encoding windows-1251 --fields Код,Наименование,Родитель
check "${demo[@]}" export Контрагенты --bom
# Errors reach standard error with the server's Russian text.
check --input $'wrong\n' --infobase "$src/examples/demo" --user Бухгалтер --password-stdin catalogs
check "${demo[@]}" structure НетТакого
grep -q 'не найден' "$run/com.err" || fail "COM: unknown catalog: $(cat "$run/com.err")"
check "${demo[@]}" export Номенклатура --fields Код,Нет

# A dump over a file already there replaces it whole; a refused one leaves it as it was,
# with the same error through both servers, and nothing beside it.
if [ -n "$sqlite3" ]; then
  mkdir -p "$run/замена"
  target="$run/замена/база.sqlite"
  printf 'старое' >"$target"
  "$linux_cli" "${demo[@]}" dump --sqlite "$run/replace-linux.sqlite"
  "$wine" "$exe" "${demo[@]}" dump --sqlite "$(winpath "$target")" 2>"$run/replace.err" ||
    fail "dump over a file: the Windows build refused: $(cat "$run/replace.err")"
  cmp -s <(sqlite3 "$run/replace-linux.sqlite" .dump) <(sqlite3 "$target" .dump 2>&1) ||
    fail "dump over a file: the .dump text differs from the Linux build's"
  cp "$target" "$run/replace-before.sqlite"
  check "${demo[@]}" dump --sqlite "$target" --objects Справочник.НетТакого
  grep -q 'нет объекта' "$run/com.err" || fail "dump of a missing object: $(cat "$run/com.err")"
  cmp -s "$target" "$run/replace-before.sqlite" || fail "a refused dump changed the file"
  [ "$(ls -A "$run/замена")" = база.sqlite ] ||
    fail "dump over a file: the folder holds: $(ls -A "$run/замена" | tr '\n' ' ')"
fi

# A file written through --output holds the same bytes too.
"$linux_cli" "${demo[@]}" export Номенклатура --csv --output "$run/linux.csv"
"$wine" "$exe" --server "$progid" "${demo[@]}" export Номенклатура --csv \
  --output "$(winpath "$run/com.csv")"
cmp -s "$run/linux.csv" "$run/com.csv" || fail "COM: --output file differs"

# A workbook from the Windows build into a folder and a file named in Cyrillic: openpyxl
# reads back the same typed cells as from the Linux build's (text, numbers, dates, booleans,
# references), and nothing else is left in the folder. One larger than the writer's buffer
# has its sheet's header filled in inside the file: Python's zipfile finds it whole.
python=""
for p in python3 /usr/bin/python3; do
  "$p" -c 'import openpyxl' 2>/dev/null && python="$p" && break
done
if [ -n "$python" ]; then
  book=(export Номенклатура --format xlsx --header
    --fields Код,Наименование,Цена,ДатаПоступления,Весовой,ОсновнойСклад)
  "$linux_cli" "${demo[@]}" "${book[@]}" --output "$run/linux.xlsx"
  mkdir -p "$run/книги"
  "$wine" "$exe" "${demo[@]}" "${book[@]}" --output "$(winpath "$run/книги/товары.xlsx")" \
    2>"$run/xlsx.err" || fail "xlsx: the Windows build refused: $(cat "$run/xlsx.err")"
  [ "$(ls -A "$run/книги")" = товары.xlsx ] || fail "xlsx: the folder holds: $(ls -A "$run/книги")"
  cells() {
    "$python" -c 'import sys, openpyxl
for row in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True):
    print("|".join(type(v).__name__ + ":" + str(v) for v in row))' "$1"
  }
  cells "$run/linux.xlsx" >"$run/linux.cells"
  if ! cells "$run/книги/товары.xlsx" >"$run/windows.cells" 2>&1; then
    fail "xlsx: openpyxl cannot read the Windows build's workbook: $(head -c 300 "$run/windows.cells")"
  elif ! cmp -s "$run/linux.cells" "$run/windows.cells"; then
    fail "xlsx: the cells differ"
    diff "$run/linux.cells" "$run/windows.cells" | head -10
  fi
  grep -qE '\|(int|float):' "$run/windows.cells" || fail "xlsx: no number cell: $(head -3 "$run/windows.cells")"
  grep -q '|datetime:' "$run/windows.cells" || fail "xlsx: no date cell: $(head -3 "$run/windows.cells")"
  mkdir -p "$run/large"
  "$python" -c 'import sys, json
els = [{"ref": "r%d" % i, "code": str(i), "description": "Элемент %d" % (i * 7919 % 100003)}
       for i in range(100000)]
json.dump({"configuration": {"name": "Т"}, "catalogs": [{"name": "Т", "elements": els}]},
          open(sys.argv[1], "w"))' "$run/large/infobase.json"
  if ! "$wine" "$exe" --infobase "$(winpath "$run/large")" export Т --format xlsx \
    --output "$(winpath "$run/large.xlsx")" 2>"$run/large.err"; then
    fail "xlsx: the Windows build refused a large workbook: $(cat "$run/large.err")"
  elif ! "$python" -c 'import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None and z.getinfo("xl/worksheets/sheet1.xml").compress_size > 1 << 20' \
    "$run/large.xlsx" 2>"$run/large.err"; then
    fail "xlsx: the large workbook is not whole: $(tail -2 "$run/large.err")"
  fi
else
  echo "$name: the xlsx part SKIPPED: python3 with openpyxl not found (Debian package python3-openpyxl)"
fi

# --help says what this build leaves out: PostgreSQL, nothing else.
"$wine" "$exe" --help >"$run/help.txt" 2>&1
head -1 "$run/help.txt" | grep -q PostgreSQL && fail "--help: the first line names PostgreSQL"
tr -d '\r' <"$run/help.txt" | grep -qx 'В этой сборке нет: баз в PostgreSQL (собрана без libpq)\.' ||
  fail "--help: no word of what is left out: $(head -3 "$run/help.txt")"

# On a console (Wine gives a terminal one) the text shows in Cyrillic whatever --encoding,
# errors included, and the console's code page is as it was afterwards.
if command -v script >/dev/null; then
  printf '%s\r\n' '@echo off' 'chcp 866 >nul' '"%TARNEL_CODE_PAGE%"' \
    '"%TARNEL_EXE%" --infobase "%TARNEL_DEMO%" --user %TARNEL_USER% export %TARNEL_CATALOG% --encoding windows-1251' \
    '"%TARNEL_EXE%" --infobase "%TARNEL_DEMO%" --user %TARNEL_USER% structure %TARNEL_MISSING%' \
    '"%TARNEL_CODE_PAGE%"' >"$run/console.cmd"
  TARNEL_EXE="$(winpath "$exe")" TARNEL_DEMO="$(winpath "$src/examples/demo")" \
    TARNEL_CODE_PAGE="$(winpath "$code_page")" TARNEL_USER=Администратор \
    TARNEL_CATALOG=Валюты TARNEL_MISSING=НетТакого LC_ALL=C.UTF-8 \
    timeout 120 script -qefc "'$wine' cmd /c '$(winpath "$run/console.cmd")'" "$run/console.txt" \
    </dev/null >/dev/null 2>&1
  shown="$run/console.txt"
  while IFS=$'\t' read -r _ description _; do
    grep -qF "$description" "$shown" || fail "console: \"$description\" not shown"
  done < <("$linux_cli" "${demo[@]}" export Валюты)
  grep -qF 'не найден' "$shown" || fail "console: the error is not shown"
  pages=$(grep -ao 'code-page:[0-9]*' "$shown" | cut -d: -f2 | tr '\n' ' ')
  [ "$pages" = "866 866 " ] || fail "console: the code page before and after: $pages"
else
  echo "$name: the console part SKIPPED: script not found (Debian package bsdutils)"
fi

# --all over catalogs named like Windows devices: each gets a file of its own (CON_.txt …),
# the same names and bytes as the Linux build writes, where CON.txt would be the console.
devices="$run/devices"
mkdir -p "$devices"
printf '%s' '{"configuration": {"name": "Т"}, "catalogs": [' \
  '{"name": "CON", "elements": [{"ref": "a", "code": "1", "description": "con"}]},' \
  '{"name": "nul", "elements": [{"ref": "b", "code": "2", "description": "nul"}]},' \
  '{"name": "Lpt1", "elements": [{"ref": "c", "code": "3", "description": "lpt"}]},' \
  '{"name": "AUX", "elements": [{"ref": "d", "code": "4", "description": "aux"}]}]}' \
  >"$devices/infobase.json"
"$linux_cli" --infobase "$devices" export --all --output-dir "$devices/linux" 2>/dev/null
"$wine" "$exe" --infobase "$(winpath "$devices")" export --all \
  --output-dir "$(winpath "$devices/windows")" >/dev/null 2>&1
for file in CON_.txt nul_.txt Lpt1_.txt AUX_.txt; do
  [ -s "$devices/windows/$file" ] || fail "--all: $file not written under Windows"
done
diff -r "$devices/linux" "$devices/windows" >/dev/null || fail "--all: the device-named files differ"

for root in "${TARNEL_TEST_INFOBASES:-}" "${TARNEL_TEST_INFOBASES_EXTRA:-}"; do
  [ -n "$root" ] || continue
  for dir in "$root"/*/; do
    [ -f "$dir/1Cv8.1CD" ] || continue
    # The bases with users need a login; those are the other tests' business.
    "$linux_cli" --infobase "$dir" catalogs >/dev/null 2>&1 || continue
    walk_job --infobase "$dir"
  done
done
wait
for ((k = 0; k < walks; k++)); do
  dir="$run/walk-$k"
  cat "$dir/report.txt" 2>/dev/null
  if read -r f r <"$dir/counts" 2>/dev/null; then
    failures=$((failures + f)) runs=$((runs + r))
  else
    fail "walk $k ended before its counts: $(tail -c 300 "$dir/report.txt" 2>/dev/null)"
  fi
done

echo "$name: $runs command lines, each by Linux, by Windows built-in and by Windows over COM"
if [ "$failures" -gt 0 ]; then
  echo "$name: $failures failures"
  exit 1
fi
