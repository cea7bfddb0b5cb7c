#!/usr/bin/env bash
# Runs bench_render_frame and prints the cost of rendered 1080 x 1920 frames, with verdicts:
#   - the demo's MainPanel and the busy update screen (its Chinese texts, six buttons, the progress
#     slider, a dialog over a dimmed backdrop), each redrawn whole: at most 4 ms, so the UI keeps 60
#     frames per second with room for the game;
#   - the busy screen redrawn whole: at most 2 x a plain C loop that clears the image and blends one
#     full-screen layer over it, measured in the same process right before (paired rounds);
#   - the busy screen when nothing changed: at most 0.1 ms (nothing is drawn); shown too, with no
#     target, the screen while the download goes on (the slider and its text change every frame);
#   - the first frame with a screenshot, from nothing (a fresh process: player, layout, renderer and
#     its font, the frame, the PNG file): under 40 ms.
# Frames run on one core (CPU 0 when the caller did not pin the run); the first frame runs on
# the cores the caller gives (the screenshot is compressed on up to four). Each figure is the median
# of ROUNDS rounds (min and max shown). The pictures are written to BUILD_DIR/bench/.
# Exits non-zero when the run fails or a target is missed.
# Usage: bench/render_frame.sh [BUILD_DIR] [ROUNDS]   (defaults: build, 5)
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
. bench/verdict.sh
build=${1:-build}
rounds=${2:-5}
bin="$build/bench/bench_render_frame"
[ -x "$bin" ] || { echo "build first: ninja -C $build bench_render_frame" >&2; exit 2; }
one=()
if command -v taskset > /dev/null; then
  # The first core this process may use (the whole machine, or what the caller pinned it to).
  first=$(taskset -cp $$ | sed 's/.*: //; s/[,-].*//')
  one=(taskset -c "$first")
fi

# min median max of the numbers on stdin.
stats() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f %.3f %.3f\n", v[1], (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[NR] }'; }
# field COLUMN NAME: a benchmark's column (4: cpu time, 3: real time) from the CSV in $csv.
field() { echo "$csv" | awk -F, -v n="\"$2\"" -v c="$1" '$1 == n { printf "%.4f", $c }'; }

demo=() busy=() still=() progress=() bound=() ratio=() firsts=()
for ((r = 1; r <= rounds; r++)); do
  csv=$(QM_BENCH_SCREENSHOT="$build/bench" "${one[@]}" "$bin" --benchmark_format=csv \
    --benchmark_filter='BM_ClearAndBlend|BM_RenderDemoMainPanel|BM_RenderUpdateScreen' 2>/dev/null)
  b=$(field 4 BM_ClearAndBlend/min_time:1.000)
  u=$(field 4 BM_RenderUpdateScreen/min_time:1.000)
  d=$(field 4 BM_RenderDemoMainPanel/min_time:1.000)
  s=$(field 4 BM_RenderUpdateScreenUnchanged/min_time:1.000)
  p=$(field 4 BM_RenderUpdateScreenProgress/min_time:1.000)
  for v in "$b" "$u" "$d" "$s" "$p"; do [ -n "$v" ] || { echo "no result from $bin" >&2; echo "$csv" >&2; exit 1; }; done
  bound+=("$b") busy+=("$u") demo+=("$d") still+=("$s") progress+=("$p")
  ratio+=("$(awk -v u="$u" -v b="$b" 'BEGIN { printf "%.3f", u / b }')")
  for ((k = 0; k < 2; k++)); do  # two fresh processes per round
    csv=$("$bin" --benchmark_format=csv --benchmark_filter=BM_FirstFrameWithScreenshot 2>/dev/null)
    f=$(field 3 BM_FirstFrameWithScreenshot/iterations:1)
    [ -n "$f" ] || { echo "no first-frame result from $bin" >&2; echo "$csv" >&2; exit 1; }
    firsts+=("$f")
  done
done

line() {  # label unit values...
  local label=$1 unit=$2
  shift 2
  read -r lo mid hi < <(printf '%s\n' "$@" | stats)
  printf '%-52s median %8s%s  (min %s, max %s)\n' "$label" "$mid" "$unit" "$lo" "$hi"
  median=$mid
}
echo "rendered 1080x1920 frames, $rounds rounds (cpu time; the first frame: wall time):"
line "C clear + full-screen 50% blend (bound)" " ms" "${bound[@]}"
line "demo MainPanel, redrawn whole" " ms" "${demo[@]}"
verdict "rendered frame, demo MainPanel" "$median" "<=" 4 " ms"
line "busy update screen, redrawn whole" " ms" "${busy[@]}"
verdict "rendered frame, busy update screen" "$median" "<=" 4 " ms"
line "busy update screen / bound (paired)" "x" "${ratio[@]}"
verdict "busy frame against the C clear-and-blend bound" "$median" "<=" 2 "x"
line "busy update screen, the download moving" " ms" "${progress[@]}"
line "busy update screen, nothing changed" " ms" "${still[@]}"
verdict "unchanged frame" "$median" "<=" 0.1 " ms"
line "first frame with a screenshot (fresh process)" " ms" "${firsts[@]}"
verdict "first frame with a screenshot" "$median" "<" 40 " ms"
echo "(pictures: $build/bench/render-demo-mainpanel.png, $build/bench/render-update-screen.png)"
verdicts_done
