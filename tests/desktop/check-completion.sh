#!/usr/bin/env bash
# tvgedit's command-line completion as bash runs it: each case is the words typed so far (the
# last one being completed) and the completions bash must offer, sorted.
#   check-completion.sh COMPLETION_FILE
set -uo pipefail
completion=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub
touch -- slovar.tvg slovo.txt -x.tvg

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$completion"

failures=0
expect() {
    local wanted=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tvgedit tvgedit "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
    if [ "$got" = "$wanted" ]; then
        echo "ok: '${COMP_LINE}' -> $got"
    else
        echo "FAILED: '${COMP_LINE}': wanted '$wanted', got '$got'"
        failures=$((failures + 1))
    fi
}

expect "--help --help-all" tvgedit --he
expect "--version" tvgedit --v
expect "-- --help --help-all --version -h -v" tvgedit -
expect "slovar.tvg sub" tvgedit s
expect "offscreen" tvgedit -platform of
expect "-x.tvg" tvgedit -- -
expect "slovar.tvg sub" tvgedit -platform xcb s

[ "$failures" -eq 0 ]
