#!/usr/bin/env bash
# Runs every benchmark on a Release build, as the player ships (logging on), and prints every
# verdict line, then one summary line per benchmark. Each benchmark's whole output is kept in
# OUT_DIR (default: BUILD_DIR/bench/all). Exits 1 when any target was missed or a run failed.
# Usage: bench/all.sh [BUILD_DIR]   (default: build-rel, configured with -DCMAKE_BUILD_TYPE=Release)
#   PIN="taskset -c 0,1" bench/all.sh   runs everything on the named cores.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-rel}
out=${OUT_DIR:-$build/bench/all}
read -r -a pin <<< "${PIN:-}"
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "no build in $build: cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release" >&2; exit 2; }
type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$cache")
[ "$type" = Release ] || { echo "$build is a $type build; benchmarks measure the Release build" >&2; exit 2; }
mkdir -p "$out"
load_start=$(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null)

summary=()
failed=0
# run NAME COMMAND...: runs one benchmark, prints its verdict lines as they come, notes the outcome.
run() {
  local name=$1 log="$out/$1.txt" rc
  shift
  echo "== $name: ${pin[*]} $*"
  "${pin[@]}" "$@" > "$log" 2> "$log.stderr"
  rc=$?
  grep -E ': (meets|misses) \(' "$log" || true
  local met missed
  met=$(grep -cE ': meets \(' "$log")
  missed=$(grep -cE ': misses \(' "$log")
  if [ "$rc" -ne 0 ] && [ "$missed" -eq 0 ]; then
    summary+=("$name: failed (exit $rc; see $log and $log.stderr)")
    failed=1
  elif [ "$missed" -gt 0 ]; then
    summary+=("$name: misses ($missed of $((met + missed)) targets)")
    failed=1
  else
    summary+=("$name: meets (all $met targets)")
  fi
}
# suite NAME BINARY: a Google Benchmark program without a target; its verdict is that it ran.
suite() {
  local name=$1 log="$out/$1.txt"
  echo "== $name: ${pin[*]} $2"
  if "${pin[@]}" "$2" --benchmark_min_time=0.2 > "$log" 2> "$log.stderr"; then
    summary+=("$name: ran (no target; figures in $log)")
  else
    summary+=("$name: failed (see $log.stderr)")
    failed=1
  fi
}

run client_socket "$build/bench/bench_client_socket"
run content_signature "$build/bench/bench_content_signature"
run lua_binding bench/lua_binding.sh "$build"
run manifest_diff bench/manifest_diff.sh "$build"
run md5 bench/md5.sh "$build"
run render_frame bench/render_frame.sh "$build"
run update bench/update.sh "$build" 20000 3
run badlink bench/badlink.sh "$build"
suite asset_bundle_mgr "$build/bench/bench_asset_bundle_mgr"
suite ui_panel "$build/bench/bench_ui_panel"
suite xxtea "$build/bench/bench_xxtea"

echo "== verdicts (load average at the start: $load_start; at the end: $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null))"
printf '%s\n' "${summary[@]}"
exit "$failed"
