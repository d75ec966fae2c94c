#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine, as CTest's emulator of build/windows or by hand:
#   wine-run.sh [--deps PREFIX | --bare] PROGRAM.exe [ARGUMENTS...]
# PREFIX (or TVG_WINDOWS_PREFIX) holds the Windows libraries that scripts/windows.sh built; their
# DLLs, Qt's plugins and mingw-w64's runtime are found from there. With --bare the program finds
# only what lies beside it, as on a user's computer (an installed program). The Wine prefix is
# made on first use, in TVG_WINE_PREFIX or else beside the libraries' cache; waiting for the
# prefix's programs to end is "wine-run.sh --wait". The program's exit status is passed on.
set -euo pipefail

deps=${TVG_WINDOWS_PREFIX:-}
bare=
wait=
case "${1:-}" in
--deps)
    deps=$2
    shift 2
    ;;
--bare)
    bare=1
    shift
    ;;
--wait)
    wait=1
    shift
    ;;
esac
if [ -z "$wait" ] && [ $# -lt 1 ]; then
    echo "usage: wine-run.sh [--deps PREFIX | --bare] PROGRAM.exe [ARGUMENTS...]" >&2
    echo "       wine-run.sh --wait" >&2
    exit 2
fi

wine=/usr/lib/wine/wine64
cache=${TVG_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tvgedit-windows}
export WINEPREFIX=${TVG_WINE_PREFIX:-$cache/wine}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko: nothing here needs .NET or a browser engine, and Wine would ask for them.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# A Unix path as the Windows programs see it: through drive Z:, the whole file system.
windows_path() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }

mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        "$wine" wineboot -i >/dev/null 2>&1
        /usr/lib/wine/wineserver -w
    fi
) 9>"$WINEPREFIX.lock"

if [ -n "$wait" ]; then
    exec /usr/lib/wine/wineserver -w
fi
program=$1
shift

# Wine passes a variable named WINEX to the program as X; Unix paths become Windows ones.
if [ -z "$bare" ]; then
    runtime=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
    path=()
    [ -n "$deps" ] && path+=("$(windows_path "$deps/bin")")
    for folder in "${runtime[@]}"; do path+=("$(windows_path "$folder")"); done
    WINEPATH=$(
        IFS=';'
        echo "${path[*]}"
    )
    export WINEPATH
    [ -n "$deps" ] && export WINEQT_PLUGIN_PATH="$(windows_path "$deps/plugins")"
else
    unset WINEPATH WINEQT_PLUGIN_PATH
fi
# Without a display the offscreen platform, which has no fonts of its own.
platform=${QT_QPA_PLATFORM:-}
[ -z "$platform" ] && [ -z "${DISPLAY:-}" ] && platform=offscreen
[ -n "$platform" ] && export WINEQT_QPA_PLATFORM=$platform
export WINEQT_QPA_FONTDIR=${QT_QPA_FONTDIR:-$(windows_path /usr/share/fonts/truetype/dejavu)}
[ -n "${QTEST_FUNCTION_TIMEOUT:-}" ] && export WINEQTEST_FUNCTION_TIMEOUT=$QTEST_FUNCTION_TIMEOUT

# QtTest writes nothing to Wine's standard output: its log goes to a file, printed afterwards.
# Windows' line ends are dropped so that CTest reads the lists of tests as on Linux.
log=
if grep -qas 'Qt6Test.dll' "$program" && ! printf '%s\n' "$@" | grep -qx -- '-o'; then
    log=$(mktemp --suffix=.txt)
    trap 'rm -f "$log"' EXIT
    set -- "$@" -o "$(windows_path "$log"),txt"
fi
status=0
"$wine" "$program" "$@" | tr -d '\r' || status=${PIPESTATUS[0]}
if [ -n "$log" ]; then
    tr -d '\r' <"$log"
fi
exit "$status"
