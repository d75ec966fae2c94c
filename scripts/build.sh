#!/usr/bin/env bash
# Configures (once) and builds one build folder:
#   build.sh FOLDER [cmake options...]
#   build.sh FOLDER --target TARGET -- [cmake options...]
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
if [ ! -f "$folder/build.ninja" ]; then
    cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build "$folder" -j "$(nproc)" "${targets[@]}"
