#!/usr/bin/env bash
# The running editor's window as the desktop sees it, under an X server of the test's own
# (Xvfb): its class is the one the desktop entry names, so that shells match window and entry,
# and it carries the program's icon at every size there is of it: the icon theme's "tvgedit" (as
# the package installs it) where the theme has one, else the one built into the program. Both
# are tried with data folders of the test's own, so that nothing installed on the machine (the
# package itself, another icon theme) changes what the test sees.
#   check-window.sh TVGEDIT DESKTOP_FILE SOURCE_FOLDER
set -euo pipefail
editor=$1
entry=$2
source=$3
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY

# Under AddressSanitizer: libxkbcommon-x11 gives strndup a length past the end of xcb's reply
# where the string ends sooner, which the sanitizer's strndup takes for a read of all of it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_strndup=0"
# Qt's own desktop settings, whatever desktop the test runs on.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
mkdir -p "$work/home" "$work/nothing"
mkdir -m 0700 "$work/runtime"

# The sizes of the icons a window carries, as a sorted list: _NET_WM_ICON read whole (plain
# xprop reads only its first few icons) as numbers, each icon its width, its height and then
# width × height pixels.
icon_sizes() {
    xprop -id "$1" -len 1000000000 -notype -f _NET_WM_ICON 32c _NET_WM_ICON |
        sed 's/^_NET_WM_ICON = //' | tr -d ' ' |
        awk -F, '$1 ~ /^[0-9]+$/ {
            i = 1
            while (i + 1 <= NF) { print $i "x" $(i + 1); i += 2 + $i * $(i + 1) }
        }' | sort -t x -n -k 1 | tr '\n' ' ' | sed 's/ $//'
}

# Starts the editor with the data folders $1, checks its window's class and that its icons have
# the sizes $2, and ends it.
check_window() {
    local data=$1 wanted_sizes=$2 editor_pid window='' class wanted sizes
    env HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_DATA_DIRS="$data" \
        XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/state" \
        XDG_RUNTIME_DIR="$work/runtime" \
        QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME=generic "$editor" >"$work/editor.log" 2>&1 &
    editor_pid=$!
    pids+=("$editor_pid")
    for _ in $(seq 600); do
        window=$(xwininfo -root -tree |
            awk '/\("tvgedit" "tvgedit"\)/ && !/1x1\+/ {print $1; exit}')
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "no editor window"; cat "$work/editor.log"; return 1; }
    echo "window $window, data folders $data"

    class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "\(.*\)", "\(.*\)"$/\2/p')
    wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
    echo "WM_CLASS class: $class, StartupWMClass: $wanted"
    if [ -z "$wanted" ] || [ "$class" != "$wanted" ]; then
        echo "the class does not match the entry"
        return 1
    fi

    sizes=$(icon_sizes "$window")
    echo "icons: $sizes"
    [ "$sizes" = "$wanted_sizes" ] || { echo "not the icons wanted: $wanted_sizes"; return 1; }
    kill "$editor_pid"
    wait "$editor_pid" 2>/dev/null || true
}

# Sizes as icon_sizes lists them, from the numbers in the names of the icon files.
sizes_of() {
    grep -oE 'tvgedit-[0-9]+\.png' | grep -oE '[0-9]+' | sort -n -u | sed 's/.*/&x&/' |
        tr '\n' ' ' | sed 's/ $//'
}

# No icon theme at all: the program's own icon, at the sizes built into it.
check_window "$work/nothing" "$(sizes_of <"$source/src/windows/resources.qrc")"

# An icon theme of the test's own, laid out as the package installs its icons into hicolor.
theme=$work/data/icons/hicolor
directories=()
for icon in "$source"/data/icons/tvgedit-*.png; do
    size=$(basename "$icon" .png | sed 's/^tvgedit-//')
    mkdir -p "$theme/${size}x$size/apps"
    cp "$icon" "$theme/${size}x$size/apps/tvgedit.png"
    directories+=("${size}x$size/apps")
done
{
    echo "[Icon Theme]"
    echo "Name=Hicolor"
    echo "Directories=$(IFS=,; echo "${directories[*]}")"
    for directory in "${directories[@]}"; do
        printf '\n[%s]\nSize=%s\nType=Threshold\n' "$directory" "${directory%%x*}"
    done
} >"$theme/index.theme"
check_window "$work/data" "$(printf '%s\n' "$source"/data/icons/tvgedit-*.png | sizes_of)"
