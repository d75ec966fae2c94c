#!/usr/bin/env bash
# Runs a fuzz target for TVG_FUZZ_SECONDS (60 unless told) from the seeds, in a
# scratch corpus folder. A crash or a broken property fails the run: the input that caused it
# stays in the findings folder (TVG_FUZZ_FINDINGS, else fuzz-findings beside the binary), and
# the fuzzer's whole output is printed. A clean run prints its last lines only.
set -euo pipefail
binary=$1
seeds=$2
seconds=${TVG_FUZZ_SECONDS:-60}
findings=${TVG_FUZZ_FINDINGS:-$(dirname "$(realpath "$binary")")/fuzz-findings}
mkdir -p "$findings"
findings=$(realpath "$findings")
corpus=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$corpus" "$log"' EXIT
status=0
(cd "$corpus" && "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$seeds") \
    >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    cat "$log"
    echo "$(basename "$binary") failed (status $status); the input that did it is kept in $findings:"
    ls -l "$findings"
    exit "$status"
fi
tail -n 25 "$log"
echo "no findings ($findings holds those of earlier runs, if any)"
