#!/usr/bin/env bash
# The bash completion through bash itself: the script sourced, its
# function called the way bash calls it, and COMPREPLY compared.
# Usage: completion_check.sh PROGRAM SCRIPT
set -uo pipefail
export LC_ALL=C
program=$(realpath "$1")
script=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Backups as restore lists them; a name holding a line break cannot be one
# line of the answer and is left out, and one holding $(...) stays text.
mkdir -p home/backups
for name in layout-20240102-030405-pre-apply.plist layout-20250607-080910-pre-apply.plist \
  'layout-$(touch pwned).plist' $'layout-two\nlines.plist' notes.txt; do
  echo '<plist/>' >"home/backups/$name"
done
export CORVANE_HOME=$work/home

# shellcheck source=/dev/null
source "$script"
# compopt works only inside a completion that bash started; record what
# the function asks of it instead.
compopt() { asked="$*"; }

failures=0
check() {  # check "EXPECTED REPLY" "EXPECTED COMPOPT" WORD... (the last word is being typed)
  local expected=$1 expected_compopt=$2
  shift 2
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  asked=
  _corvane
  local got=
  if ((${#COMPREPLY[@]})); then got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd' '); fi
  if [[ $got != "$expected" || $asked != "$expected_compopt" ]]; then
    echo "FAIL: corvane $* gave '$got' (compopt '$asked'), not '$expected' (compopt '$expected_compopt')" >&2
    failures=$((failures + 1))
  fi
}

check "backup backups gui phones restore scan serve" "" ""
check "scan serve" "" s
check "-fixture -json -udid" "" scan -
check "--port" "" --p
check "-no-browser -no-icons" "" serve -n
check "-apply -fixture -json -last-apply -no-browser -no-icons -port -udid -version" "" -
check "-apply -fixture -last-apply -udid" "" restore -
check "scan serve" "" -port 8080 s
check "scan" "" -port = 8080 sc
check "" "" phones ""
check "" "" frobnicate -
check "" "-o default" -fixture ""
check "" "-o default" scan -fixture = ""
check "" "" scan -port ""
check 'layout-$(touch pwned).plist layout-20240102-030405-pre-apply.plist layout-20250607-080910-pre-apply.plist' "" \
  restore ""
check "layout-20250607-080910-pre-apply.plist" "" restore -udid u layout-2025
check "" "" restore layout-20240102-030405-pre-apply.plist ""
[[ ! -e pwned ]] || { echo "FAIL: a backup's name was run as a command" >&2; failures=$((failures + 1)); }

# A data folder that does not exist is not made by completing.
CORVANE_HOME=$work/none check "" "" restore ""
[[ ! -e $work/none ]] || { echo "FAIL: completing made the data folder" >&2; failures=$((failures + 1)); }

((failures == 0)) || exit 1
echo "bash completion: every case passed"
