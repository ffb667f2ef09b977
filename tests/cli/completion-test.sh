#!/usr/bin/env bash
# The bash completion of tarnel-cli as bash-completion runs it: commands, options, their
# values, and the catalog names that the program itself lists from the infobase.
# Usage: completion-test.sh SOURCE_DIR CLI
set -uo pipefail
src="$1" cli="$2"
framework=/usr/share/bash-completion/bash_completion
if [ ! -f "$framework" ]; then
  echo "cli_completion: SKIPPED: $framework not found (Debian package bash-completion)"
  exit 0
fi
# shellcheck disable=SC1090
source "$framework"
source "$src/completion/tarnel-cli"
PATH="$(dirname "$cli"):$PATH"
cd "$src" || exit 1
failures=0
# expect WANTED WORD...: the completions of the line's last word, space-separated.
expect() {
  local wanted="$1"
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _tarnel_cli
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$wanted" ]; then
    echo "FAILED: $*: got \"$got\", wanted \"$wanted\""
    failures=$((failures + 1))
  fi
}
demo=(tarnel-cli --infobase examples/demo --user Администратор)
expect "catalogs objects users structure tree export dump" tarnel-cli --infobase examples/demo ""
expect "Номенклатура" "${demo[@]}" export Ном
expect "Номенклатура ЕдиницыИзмерения Контрагенты Склады Валюты ЗначенияСвойств" \
  "${demo[@]}" tree ""
# structure and export offer every object: catalogs by name, the others by full name.
expect "Номенклатура ЕдиницыИзмерения Контрагенты Склады Валюты ЗначенияСвойств \
Документ.ПоступлениеТоваров Документ.РеализацияТоваров Перечисление.ВидыНоменклатуры \
Перечисление.ЮридическоеФизическоеЛицо РегистрСведений.ЦеныНоменклатуры \
РегистрНакопления.ТоварыНаСкладах РегистрНакопления.Продажи Константы" "${demo[@]}" structure ""
expect "РегистрНакопления.ТоварыНаСкладах" "${demo[@]}" export РегистрНакопления.Т
expect "--balances" "${demo[@]}" export РегистрНакопления.ТоварыНаСкладах --bal
# A catalog's place only: after it come options.
expect "" "${demo[@]}" export Номенклатура ""
# A user named "export" is an option's value: the command is still to come.
expect "catalogs objects users structure tree export dump" tarnel-cli --infobase examples/demo --user export ""
expect "--format" "${demo[@]}" export Номенклатура --for
expect "text csv jsonl xlsx" "${demo[@]}" export Номенклатура --format ""
expect "windows-1251" "${demo[@]}" export Номенклатура --encoding w
expect "--null" "${demo[@]}" export Номенклатура --nu
expect "--output-dir" "${demo[@]}" export --all --output-d
expect "examples" tarnel-cli --infobase exam
if [ "$failures" -gt 0 ]; then
  echo "cli_completion: $failures failures"
  exit 1
fi
echo "cli_completion: passed"
