#!/usr/bin/env bash
# Runs the full-disk tests of a test binary inside a 4 MiB tmpfs mounted in a private user and
# mount namespace, which needs no privileges. Exits 77 (skipped) where namespaces are not allowed.
set -euo pipefail
binary=$1
if ! unshare -rm true 2>/dev/null; then
    echo "skipped: this machine allows no user namespaces (unshare -rm)"
    exit 77
fi
dir=$(mktemp -d)
trap 'rmdir "$dir"' EXIT
unshare -rm sh -c 'mount -t tmpfs -o size=4m tvgtest "$1" && TVG_FULL_DISK_DIR="$1" "$2" --gtest_filter="FullDiskTest.*"' \
    sh "$dir" "$binary"
