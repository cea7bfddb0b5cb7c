#!/usr/bin/env bash
# Fuzzes the bundle container reader for SECONDS seconds (default 60) with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer. Builds the target in $FUZZ_BUILD_DIR
# (default build-fuzz), seeds the corpus with real bundles, and fails on the first crash, leak or
# broken invariant (the crashing input is left in the build folder).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build="${FUZZ_BUILD_DIR:-build-fuzz}"
cxx="${FUZZ_CXX:-clang++-14}"
cc="${FUZZ_CC:-clang-14}"

mkdir -p "$build"
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" > "$build/configure.log"
cmake --build "$build"

corpus="$build/corpus"
mkdir -p "$corpus"
"$build/make_seeds" "$corpus"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
./bundle_reader_fuzzer -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 corpus
