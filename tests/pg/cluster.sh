#!/usr/bin/env bash
# cluster.sh start STATE WRITER STUB | stop STATE
#
# Starts a throwaway PostgreSQL cluster on a Unix socket in a temporary folder and loads,
# for every 1Cv8.1CD below $TARNEL_TEST_INFOBASES and $TARNEL_TEST_INFOBASES_EXTRA, two
# databases written by WRITER: the modern service-table layout (root split into parts, the
# first catalog's rows in its x1 table) and the legacy one. STATE (a file) records the
# folder, the socket and the databases for the tests; without PostgreSQL it says why.
# The server refuses to run as root, so as root it runs as nobody.
set -uo pipefail

action=$1
state=$2
role=tarnel
password=tarnel-test-password

run_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else
    "$@"
  fi
}

if [ "$action" = stop ]; then
  [ -f "$state" ] || exit 0
  dir=$(sed -n 's/^dir\t//p' "$state")
  bin=$(sed -n 's/^bin\t//p' "$state")
  if [ -n "$dir" ] && [ -d "$dir/data" ]; then
    run_as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1
    rm -rf "$dir"
  fi
  rm -f "$state"
  exit 0
fi

writer=$3
stub=$4
rm -f "$state"
# Appends, so that a server already started is still found and stopped.
skip() {
  printf 'skip\t%s\n' "$1" >>"$state"
  echo "PostgreSQL tests skipped: $1"
  exit 0
}

bin=""
for candidate in "$(pg_config --bindir 2>/dev/null)" /usr/lib/postgresql/*/bin; do
  if [ -n "$candidate" ] && [ -x "$candidate/initdb" ] && [ -x "$candidate/pg_ctl" ]; then
    bin=$candidate
    break
  fi
done
[ -n "$bin" ] || skip "initdb and pg_ctl not found (install the postgresql package)"
command -v psql >/dev/null || skip "psql not found"

dir=$(mktemp -d /tmp/tarnel-pg.XXXXXX)
chmod 755 "$dir"
printf '%s\n' "$password" >"$dir/pwfile"
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || skip "setpriv not found to run the server as nobody"
  chown nobody:nogroup "$dir" "$dir/pwfile"
fi
{
  printf 'dir\t%s\n' "$dir"
  printf 'bin\t%s\n' "$bin"
  printf 'socket\t%s\n' "$dir"
  printf 'role\t%s\n' "$role"
  printf 'password\t%s\n' "$password"
} >"$state"

run_as_owner "$bin/initdb" -D "$dir/data" -U "$role" --pwfile="$dir/pwfile" \
  --auth=scram-sha-256 -E UTF8 --locale=C --no-sync >"$dir/initdb.log" 2>&1 ||
  skip "initdb failed: $(tail -1 "$dir/initdb.log")"
run_as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
  -o "-k $dir -c listen_addresses= -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
  start >/dev/null || skip "the server did not start: $(tail -1 "$dir/server.log")"

export PGPASSWORD=$password PGHOST=$dir PGUSER=$role
psql_q() { psql -X -q -v ON_ERROR_STOP=1 "$@"; }

# A database that is not an infobase, for the error the reader gives there; a template
# with the stand-in types for the rest.
psql_q -d postgres -c "CREATE DATABASE plain" >/dev/null
psql_q -d postgres -c "CREATE DATABASE tarnel_template" >/dev/null &&
  psql_q -d tarnel_template -f "$stub" >/dev/null ||
  skip "the stand-in types did not load"

# One database: written, loaded, and listed in the state file (a line is written whole).
load() {
  local folder=$1 db=$2 layout=$3
  shift 3
  if ! "$writer" "$@" "$folder" >"$dir/$db.sql" 2>"$dir/$db.err"; then
    printf 'unreadable\t%s\t%s\n' "$folder" "$(tail -1 "$dir/$db.err")" >>"$state"
  elif psql_q -d postgres -c "CREATE DATABASE $db TEMPLATE tarnel_template" >/dev/null &&
    psql_q -d "$db" -f "$dir/$db.sql" >/dev/null 2>"$dir/$db.err"; then
    printf 'db\t%s\t%s\t%s\n' "$db" "$layout" "$folder" >>"$state"
  else
    printf 'failed\t%s\t%s\t%s\n' "$folder" "$db" "$(tail -1 "$dir/$db.err")" >>"$state"
  fi
  rm -f "$dir/$db.sql"
}

n=0
for root in "${TARNEL_TEST_INFOBASES:-}" "${TARNEL_TEST_INFOBASES_EXTRA:-}"; do
  [ -n "$root" ] && [ -d "$root" ] || continue
  while IFS= read -r file; do
    folder=$(dirname "$file")
    n=$((n + 1))
    while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n; done
    load "$folder" "ib${n}_modern" modern --split root --x1 &
    load "$folder" "ib${n}_legacy" legacy --legacy &
  done < <(find "$root" -name 1Cv8.1CD | sort)
done
wait
exit 0
