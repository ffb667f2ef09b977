#!/usr/bin/env bash
# compare-outputs.sh OLD_CLI NEW_CLI INFOBASE...
#
# Runs every command of two tarnel-cli builds over each infobase (a folder, or a
# postgresql:// address whose role's password is in $PGPASSWORD) and reports every command
# whose standard output, standard error or exit code differ. Per catalog: structure, tree,
# the default export, every field as text, as jsonl and as raw jsonl, each tabular section.
# A file infobase that needs a user is opened as the first of its users who has no
# password. Exit 0 when all agree.
set -uo pipefail

old=$1
new=$2
shift 2
work=$(mktemp -d /tmp/tarnel-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT
differ=0
runs=0

# run CLI INFOBASE USER OUT ARGS...: OUT.out, OUT.err, OUT.code
run() {
  local cli=$1 ib=$2 user=$3 out=$4
  shift 4
  local args=(--infobase "$ib")
  local input=""
  if [[ $ib == postgres*://* ]]; then
    args+=(--password-stdin)
    input=${PGPASSWORD:-}
  elif [ -n "$user" ]; then
    args+=(--user "$user" --password-stdin)
  fi
  printf '%s\n' "$input" | "$cli" "${args[@]}" "$@" >"$out.out" 2>"$out.err"
  # The program's own status: printf may die of SIGPIPE when it reads no password.
  echo "${PIPESTATUS[1]}" >"$out.code"
}

# same INFOBASE USER ARGS...: the two builds agree on this command
same() {
  local ib=$1 user=$2
  shift 2
  runs=$((runs + 1))
  run "$old" "$ib" "$user" "$work/a" "$@"
  run "$new" "$ib" "$user" "$work/b" "$@"
  local part
  for part in out err code; do
    if ! cmp -s "$work/a.$part" "$work/b.$part"; then
      differ=$((differ + 1))
      echo "DIFFER ($part): $ib: $*"
      diff <(head -c 2000 "$work/a.$part") <(head -c 2000 "$work/b.$part") | head -8
      break
    fi
  done
}

for ib in "$@"; do
  user=""
  run "$old" "$ib" "" "$work/probe" catalogs
  if [ "$(cat "$work/probe.code")" != 0 ] && [[ $ib != postgres*://* ]]; then
    run "$old" "$ib" "" "$work/users" users
    while IFS=$'\t' read -r name _; do
      run "$old" "$ib" "$name" "$work/probe" catalogs
      if [ "$(cat "$work/probe.code")" = 0 ]; then
        user=$name
        break
      fi
    done <"$work/users.out"
  fi
  same "$ib" "$user" catalogs
  same "$ib" "" users
  same "$ib" "$user" structure НетТакогоСправочника
  run "$old" "$ib" "$user" "$work/list" catalogs
  while IFS=$'\t' read -r catalog _; do
    [ -n "$catalog" ] || continue
    run "$old" "$ib" "$user" "$work/structure" structure "$catalog"
    fields=$(awk -F'\t' '$1 == 0 && $2 != 2 && !seen[$3]++ { printf "%s%s", sep, $3; sep = "," }' \
      "$work/structure.out")
    all="Ссылка,ЭтоГруппа,ПометкаУдаления,Предопределенный${fields:+,$fields}"
    same "$ib" "$user" structure "$catalog"
    same "$ib" "$user" tree "$catalog"
    same "$ib" "$user" export "$catalog"
    same "$ib" "$user" export "$catalog" --fields "$all"
    same "$ib" "$user" export "$catalog" --fields "$all" --format jsonl
    same "$ib" "$user" export "$catalog" --fields "$all" --format jsonl --values raw
    while IFS= read -r section; do
      same "$ib" "$user" export "$catalog" --section "$section" --format jsonl
    done < <(awk -F'\t' '$2 == 2 { print $3 }' "$work/structure.out")
  done <"$work/list.out"
done
echo "$runs commands compared, $differ differ"
[ "$differ" -eq 0 ]
