#!/usr/bin/env bash
# Renders each manual page as man does on a UTF-8 terminal; any warning fails.
set -euo pipefail
for page in "$@"; do
    warnings=$(LC_ALL=C.UTF-8 groff -man -ww -z -K utf8 -Tutf8 "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "$page:"
        echo "$warnings"
        exit 1
    fi
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" >/dev/null
done
echo "manual pages render cleanly"
