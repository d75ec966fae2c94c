#!/usr/bin/env bash
# tvgedit's command-line completion as bash runs it: each case is the words typed so far (the
# last one being completed) and the completions bash must offer, sorted. Then the editor is
# started with a file's name as it was completed, and must take it for a file.
#   check-completion.sh COMPLETION_FILE TVGEDIT
set -uo pipefail
completion=$(realpath "$1")
editor=$(realpath "$2")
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
# Completes the words given, the last one being completed, into COMPREPLY.
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tvgedit tvgedit "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}
expect() {
    local wanted=$1
    shift
    complete_words "$@"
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
# A name that starts with a dash is completed so that it is not taken for an option.
expect "./-x.tvg slovar.tvg sub" tvgedit ""
expect "./-x.tvg" tvgedit -x
expect "./-x.tvg" tvgedit ./-
expect "./-x.tvg slovar.tvg sub" tvgedit -platform xcb ""

# The editor started with the name as completed (the file chosen among those offered for an
# empty word) opens it: it runs until it is stopped, where a command line it refuses ends it at
# once with its message.
complete_words tvgedit ""
completed=
for offered in "${COMPREPLY[@]}"; do
    [[ $offered == *-x.tvg ]] && completed=$offered
done
mkdir state
status=0
QT_QPA_PLATFORM=offscreen XDG_STATE_HOME="$work/state" timeout 2 "$editor" "$completed" \
    >editor.log 2>&1 || status=$?
if [ -n "$completed" ] && [ "$status" -eq 124 ]; then
    echo "ok: 'tvgedit $completed' opens the file"
else
    echo "FAILED: 'tvgedit $completed' ended with $status:"
    cat editor.log
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ]
