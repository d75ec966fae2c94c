#!/usr/bin/env bash
# Runs the reader's fuzz target for TVG_FUZZ_SECONDS (60 unless told) from the seeds, in a
# corpus folder of its own; a crash or a broken property fails the run.
set -euo pipefail
binary=$1
seeds=$2
seconds=${TVG_FUZZ_SECONDS:-60}
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cd "$corpus"
"$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 "$corpus" "$seeds" 2>&1 | tail -n 25
