#!/usr/bin/env bash
# Configures and builds one build folder:
#   build.sh FOLDER [cmake options...]
#   build.sh FOLDER --target TARGET -- [cmake options...]
# The folder is configured anew (from a fresh cache) whenever the options differ from those it
# was last configured with, so an option given or dropped always takes effect.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$1
shift
targets=()
if [ "${1:-}" = "--target" ]; then
    targets=(--target "$2")
    shift 2
    [ "${1:-}" = "--" ] && shift
fi
options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@")
stamp="$folder/tvg-configure-options"
wanted=$(printf '%s\n' "${options[@]}")
if [ ! -f "$folder/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$wanted" ]; then
    fresh=()
    [ -f "$folder/CMakeCache.txt" ] && fresh=(--fresh)
    cmake "${fresh[@]}" -S . -B "$folder" "${options[@]}"
    printf '%s\n' "$wanted" >"$stamp"
fi
cmake --build "$folder" -j "$(nproc)" "${targets[@]}"
