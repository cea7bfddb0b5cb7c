#!/usr/bin/env bash
# Runs bench_render_frame on one core (CPU 0) and prints the cost of one rendered 1080 x 1920
# frame: the demo's MainPanel, and a busier update screen (its Chinese texts, six buttons, the
# progress slider, a dialog over a dimmed backdrop), with a verdict on each against the target of
# at most 4 ms, so the UI keeps 60 frames per second with room for the game. The pictures are
# written to BUILD_DIR/bench/. Exits non-zero when the run fails or a target is missed.
# Usage: bench/render_frame.sh [BUILD_DIR]   (default: build)
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
. bench/verdict.sh
build=${1:-build}
bin="$build/bench/bench_render_frame"
[ -x "$bin" ] || { echo "build first: ninja -C $build bench_render_frame" >&2; exit 2; }
pin=()
command -v taskset > /dev/null && pin=(taskset -c 0)

csv=$(QM_BENCH_SCREENSHOT="$build/bench" "${pin[@]}" "$bin" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null)
# CSV columns: name,iterations,real_time,cpu_time,time_unit,...; the median's cpu time in ms.
median() {
  echo "$csv" | awk -F, -v n="\"$1/min_time:1.000_median\"" '$1 == n { printf "%.3f", $4 }'
}
report() {  # label benchmark picture
  local ms
  ms=$(median "$2")
  [ -n "$ms" ] || { echo "no result for $2 from $bin" >&2; echo "$csv" >&2; exit 1; }
  printf '%-42s %7s ms  (picture: %s)\n' "$1" "$ms" "$build/bench/$3"
  verdict "$1" "$ms" "<=" 4 " ms"
}
echo "one rendered 1080x1920 frame (median cpu time, one core):"
report "rendered frame, demo MainPanel" BM_RenderDemoMainPanel render-demo-mainpanel.png
report "rendered frame, busy update screen" BM_RenderUpdateScreen render-update-screen.png
verdicts_done
