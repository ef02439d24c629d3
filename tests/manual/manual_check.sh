#!/usr/bin/env bash
# The manual page: man reads it without a warning, and it names the same
# commands and flags as `corvane help`.
# Usage: manual_check.sh PROGRAM PAGE
set -euo pipefail
program=$1
page=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) ||
  fail "man could not read $page: $warnings"
[[ -z $warnings ]] || fail "man warns about $page: $warnings"

# help: "commands:" then "  NAME  summary" lines, "flags:" then "  -NAME [type]".
help=$("$program" help)
help_commands=$(awk '/^commands:/ { on = 1; next } /^flags:/ { on = 0 } on && /^  [a-z]/ { print $1 }' <<<"$help" | sort)
help_flags=$(awk '/^flags:/ { on = 1; next } on && /^  -/ { sub(/^-/, "", $1); print $1 }' <<<"$help" | sort)

# The page: the tag line after each .TP of COMMANDS and OPTIONS.
page_entries() {  # page_entries SECTION
  awk -v section="$1" '
    /^\.SH/ { on = ($0 == ".SH " section); next }
    on && previous == ".TP" { name = $2; gsub(/\\-/, "-", name); sub(/^-/, "", name); print name }
    { previous = $0 }' "$page" | sort
}
page_commands=$(page_entries COMMANDS)
page_flags=$(page_entries OPTIONS)

[[ -n $help_commands && -n $help_flags ]] || fail "help names no commands or no flags: $help"
[[ $page_commands == "$help_commands" ]] ||
  fail "the page's commands ($(echo $page_commands)) are not help's ($(echo $help_commands))"
[[ $page_flags == "$help_flags" ]] || fail "the page's flags ($(echo $page_flags)) are not help's ($(echo $help_flags))"
echo "The page reads cleanly and names help's commands ($(echo $help_commands)) and flags ($(echo $help_flags))."
