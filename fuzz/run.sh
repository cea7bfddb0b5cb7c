#!/usr/bin/env bash
# Fuzzes the bundle container reader, the game connections' receive path, then the reader of
# outside JSON with the image header check, for SECONDS seconds
# each (default 60) with libFuzzer under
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

# The receive path of the game connections: framed packets with JSON bodies as seeds.
cd - > /dev/null
packets="$build/packet-corpus"
mkdir -p "$packets"
seed() { printf "$2" > "$packets/$1"; }
seed online '\x65\x00\x00\x00\x16\x00{"Success":true}'
seed offline '\x67\x00\x00\x00\x10\x00{"Code":1}'
seed heartbeat '\x69\x00\x00\x00\x16\x00{"Success":false}\x68\x00\x00\x00\x08\x00{}'
seed empty-bodies '\x01\x00\x00\x00\x06\x00\x02\x00\x00\x00\x00\x00\x64\x00\x00\x00\x03\x00'
seed split-tail '\x64\x00\x00\x00\x20\x00{"Token":"abc"'
seed bad-json '\x65\x00\x00\x00\x0b\x00{"Su'
cd "$build"
./packet_stream_fuzzer -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 packet-corpus

# The reader of outside JSON and the image header check: deep, huge and broken documents, PNG headers.
cd - > /dev/null
documents="$build/json-corpus"
mkdir -p "$documents"
printf '{"Token":"t","Success":true}' > "$documents/answer"
printf '[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]' > "$documents/deep"
printf '{"a":"\\u00e9\n\xff"}' > "$documents/escapes"
printf '\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x9c\x40\x00\x00\x9c\x40\x08\x06\x00\x00\x00' > "$documents/bomb.png"
cd "$build"
./json_image_fuzzer -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 json-corpus
