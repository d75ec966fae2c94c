#!/usr/bin/env bash
# Builds the editor and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build
if [ -x build/src/windows/tvgedit ]; then
    exec build/src/windows/tvgedit
fi
echo "Built; the editor's main window is not there yet."
