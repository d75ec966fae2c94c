#!/usr/bin/env bash
# The running editor's window as the desktop sees it, under a real X server (Xvfb): it carries
# the program's icon, and its class is the one the desktop entry names, so that shells match
# window and entry.
#   check-window.sh TVGEDIT DESKTOP_FILE
set -euo pipefail
editor=$1
entry=$2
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
export DISPLAY=":$(head -1 "$work/display")"

# Under AddressSanitizer: libxkbcommon-x11 gives strndup a length past the end of xcb's reply
# where the string ends sooner, which the sanitizer's strndup takes for a read of all of it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_strndup=0"
QT_QPA_PLATFORM=xcb XDG_STATE_HOME="$work/state" "$editor" >"$work/editor.log" 2>&1 &
pids+=($!)
window=
for _ in $(seq 600); do
    window=$(xwininfo -root -tree | awk '/\("tvgedit" "tvgedit"\)/ && !/1x1\+/ {print $1; exit}')
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "no editor window"; cat "$work/editor.log"; exit 1; }
echo "window $window"

class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "\(.*\)", "\(.*\)"$/\2/p')
wanted=$(sed -n 's/^StartupWMClass=//p' "$entry")
echo "WM_CLASS class: $class, StartupWMClass: $wanted"
[ -n "$wanted" ] && [ "$class" = "$wanted" ] || { echo "the class does not match the entry"; exit 1; }

icon=$(xprop -id "$window" _NET_WM_ICON)
case "$icon" in
    *"Icon (32 x 32)"*) echo "the window carries its icon" ;;
    *) echo "no icon on the window: $icon" | head -3; exit 1 ;;
esac
