#!/usr/bin/env bash
# Builds everything and runs every test: once as built normally, then again built with
# AddressSanitizer and UndefinedBehaviorSanitizer, where any report fails the run; then the
# tests labelled tsan under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

scripts/build.sh build
ctest --test-dir build -j "$jobs" --output-on-failure

scripts/build.sh build/sanitize -DTVG_SANITIZE=ON -DTVG_BUILD_BENCHMARKS=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
ctest --test-dir build/sanitize -j "$jobs" --output-on-failure

# The tests labelled tsan (those where threads of ours meet the window's), built with clang and
# ThreadSanitizer, where any report fails the run. Qt and Hunspell are not instrumented.
scripts/build.sh build/tsan -DCMAKE_CXX_COMPILER=clang++ -DTVG_TSAN=ON -DTVG_BUILD_BENCHMARKS=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp \
    ctest --test-dir build/tsan -L '^tsan$' --no-tests=error -j "$jobs" --output-on-failure

# The fuzz targets of the dictionary reader, of the journal and of a save in place's copy,
# built with clang, each for a bounded time (TVG_FUZZ_SECONDS), side by side.
for target in fuzz_reader fuzz_journal fuzz_copy; do
    scripts/build.sh build/fuzz --target "$target" -- -DCMAKE_CXX_COMPILER=clang++ -DTVG_FUZZ=ON \
        -DTVG_BUILD_TESTS=OFF -DTVG_BUILD_BENCHMARKS=OFF
done
ctest --test-dir build/fuzz -R '^fuzz_(reader|journal|copy)$' -j 3 --output-on-failure
