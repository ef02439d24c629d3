# Bash completion for corvane: commands, flags and the backups' names for
# restore. The program works out the candidates from its own tables
# (`corvane __complete WORD...`), so this file does not change when a
# command or a flag does. The candidates are taken as data, never through
# compgen -W, which would expand a `$(...)` in a backup's file name.

_corvane() {
  local program=${COMP_WORDS[0]}
  [[ $program == "~/"* ]] && program=$HOME/${program#"~/"}
  local -a answer
  mapfile -t answer < <("$program" __complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null)
  COMPREPLY=()
  case ${answer[0]-} in
    words) COMPREPLY=("${answer[@]:1}") ;;
    files) compopt -o default 2>/dev/null ;;
  esac
}

complete -F _corvane corvane
