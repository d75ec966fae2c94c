#!/usr/bin/env bash
# Completes tvgtool command lines through the bash completion file as bash would (COMP_WORDS,
# COMP_CWORD, the function, COMPREPLY), once with bash-completion's helpers loaded where they
# are installed and once with plain bash, and checks what is offered. The options and commands
# offered are those that tvgtool's own help names, and a file's name as completed is what
# tvgtool reads as that file.
#   check-completion.sh COMPLETION_FILE TVGTOOL
set -uo pipefail
completion=$(realpath "$1")
tool=$(realpath "$2")
helpers=/usr/share/bash-completion/bash_completion
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir folder
touch a.tvg b.TVG notes.dat
export LC_ALL=C
# A dictionary whose name starts with a dash, as a word list packs it.
printf '\xea\xee\xf2,x\n' >words.txt
"$tool" pack --encoding cp1251 words.txt -o ./-x.tvg || exit 1

# The words each help names: a command's options, tvgtool's own options, its commands.
options_of() {
    sed -n '/^Options:/,/^$/p' | grep -oE '(^|[ ,])--?[A-Za-z][a-z-]*' | tr -d ' ,' | sort -u |
        tr '\n' ' ' | sed 's/ $//'
}
dump_options=$("$tool" dump --help | options_of)
pack_options=$("$tool" pack --help | options_of)
check_options=$("$tool" check --help | options_of)
textconv_options=$("$tool" textconv --help | options_of)
merge_options=$("$tool" merge --help | options_of)
git_setup_options=$("$tool" git-setup --help | options_of)
tool_options=$("$tool" --help | options_of)
commands=$("$tool" --help | sed -n '/^Commands:/,/^$/p' | grep -oE '^  [a-z-]+' | tr -d ' ' |
    sort | tr '\n' ' ' | sed 's/ $//')

# Each case: what is offered (sorted, space-separated) and the words of the line, the last one
# being completed. A word "=" stands where bash breaks "--option=value" in two.
cases=(
    "$commands|tvgtool|"
    "diff dump|tvgtool|d"
    "dump|tvgtool|du"
    "$tool_options|tvgtool|-"
    "--version|tvgtool|--v"
    "$dump_options|tvgtool|dump|-"
    "$pack_options|tvgtool|pack|words.txt|-"
    "$check_options|tvgtool|check|-"
    "--output|tvgtool|dump|--o"
    "--spelling|tvgtool|check|a.tvg|--s"
    "cp1251 utf-8|tvgtool|dump|--encoding|"
    "utf-8|tvgtool|pack|--encoding|u"
    "cp1251|tvgtool|dump|--encoding|=|c"
    "./-x.tvg a.tvg b.TVG folder|tvgtool|dump|"
    "./-x.tvg a.tvg b.TVG folder|tvgtool|check|--spelling|"
    "./-x.tvg|tvgtool|dump|-x"
    "./-x.tvg|tvgtool|check|--spelling|-x"
    "./-x.tvg|tvgtool|dump|./-"
    "folder words.txt|tvgtool|pack|"
    "folder words.txt|tvgtool|dump|a.tvg|-o|"
    "-x.tvg a.tvg b.TVG folder|tvgtool|pack|words.txt|--output|"
    "folder words.txt|tvgtool|pack|--encoding|cp1251|"
    "folder words.txt|tvgtool|dump|--output|=|"
    "-x.tvg|tvgtool|dump|--|-"
    "-x.tvg|tvgtool|--|dump|-"
    "$textconv_options|tvgtool|textconv|-"
    "$merge_options|tvgtool|merge|a.tvg|-"
    "./-x.tvg a.tvg b.TVG folder|tvgtool|textconv|"
    "./-x.tvg a.tvg b.TVG folder|tvgtool|diff|a.tvg|"
    "./-x.tvg a.tvg b.TVG folder|tvgtool|merge|a.tvg|b.TVG|"
    "$git_setup_options|tvgtool|git-setup|-"
    "|tvgtool|git-setup|"
    "git-setup|tvgtool|gi"
    "check diff dump git-setup merge pack textconv|tvgtool|help|"
    "|tvgtool|help|dump|"
    "|tvgtool|frob|"
)

run_cases() {
    local failed=0 line expected got
    for line in "${cases[@]}"; do
        IFS='|' read -r -a fields <<<"$line|"
        expected=${fields[0]}
        COMP_WORDS=("${fields[@]:1}")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        # The line as typed: no blanks around a "=" that broke a word.
        COMP_LINE=
        local word previous=
        for word in "${COMP_WORDS[@]}"; do
            [[ -z $COMP_LINE || $word == = || $previous == = ]] || COMP_LINE+=' '
            COMP_LINE+=$word
            previous=$word
        done
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        _tvgtool tvgtool "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ' | sed 's/ $//')
        if [ "$got" != "$expected" ]; then
            echo "$1: '${COMP_WORDS[*]}' offers '$got', not '$expected'"
            failed=1
        fi
    done
    # The file whose name starts with a dash, chosen among those offered for an empty word, is
    # read by the command as that file.
    local command offered completed
    for command in dump check; do
        COMP_WORDS=(tvgtool "$command" "")
        COMP_CWORD=2
        COMP_LINE="tvgtool $command "
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        _tvgtool tvgtool "" "$command"
        completed=
        for offered in "${COMPREPLY[@]}"; do
            [[ $offered == *-x.tvg ]] && completed=$offered
        done
        if ! "$tool" "$command" "$completed" >"$work/out" 2>&1; then
            echo "$1: 'tvgtool $command $completed' fails: $(cat "$work/out")"
            failed=1
        fi
    done
    return $failed
}

status=0
if [ -f "$helpers" ]; then
    (source "$helpers" && source "$completion" && run_cases "with bash-completion") || status=1
else
    echo "bash-completion is not installed: its helpers are not tried"
fi
(source "$completion" && run_cases "plain bash") || status=1
[ $status -eq 0 ] && echo "the completion offers what tvgtool takes"
exit $status
