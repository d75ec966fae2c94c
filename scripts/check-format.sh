#!/usr/bin/env bash
# Fails when a tracked source file is not formatted by the project's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked files only, as they stand in the working tree: scratch files are no concern.
    mapfile -t files < <(git ls-files -- '*.cpp' '*.h' | while read -r f; do
        [ -f "$f" ] && printf '%s\n' "$f"
    done)
else
    mapfile -t files < <(find src tests bench -name '*.cpp' -o -name '*.h')
fi
[ "${#files[@]}" -gt 0 ] || { echo "no sources found"; exit 1; }
"$format" --dry-run --Werror "${files[@]}"
echo "${#files[@]} files formatted"
