#!/usr/bin/env bash
# Runs bench_lua_binding and prints the two ratios of the Lua binding layer:
#   bound member call from Lua / the same call through a plain lua_CFunction   (target <= 1.3)
#   1,000 LuaFunction::Call per frame / a bare lua_rawgeti + lua_pcall loop     (target <= 1.2)
#   a player frame of 1,000 Lua behaviours / the bare loop over their functions (target <= 1.2)
# Both sides of a ratio run in the same process, interleaved, 9 repetitions; medians are compared.
# One verdict line per target; exits non-zero when a run fails or a target is missed.
# Usage: bench/lua_binding.sh [BUILD_DIR]   (default: build)
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
. bench/verdict.sh
build=${1:-build}
bin="$build/bench/bench_lua_binding"
[ -x "$bin" ] || { echo "build first: ninja -C $build bench_lua_binding" >&2; exit 2; }

csv=$("$bin" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null)

# CSV columns: name,iterations,real_time,cpu_time,time_unit,...; keep the medians' cpu_time.
median() {
  echo "$csv" | awk -F, -v n="\"$1_median\"" '$1 == n { print $4 }'
}
ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}
report() {  # label ours reference target
  local ours ref r
  ours=$(median "$2")
  ref=$(median "$3")
  [ -n "$ours" ] && [ -n "$ref" ] || { echo "missing results for $2 / $3" >&2; exit 1; }
  r=$(ratio "$ours" "$ref")
  printf '%-40s %10.0f ns / %10.0f ns = %sx\n' "$1" "$ours" "$ref" "$r"
  verdict "$1" "$r" "<=" "$4" "x"
}

echo "per 1,000 calls (median cpu time):"
report "bound member call vs plain lua_CFunction" BM_MemberCall_Bound BM_MemberCall_PlainCFunction 1.3
report "bound member call, engine object (weak handle)" BM_MemberCall_BoundEngineObject BM_MemberCall_PlainCFunction 1.3
report "LuaFunction::Call vs bare lua_pcall" BM_FrameOfLuaCalls_LuaFunction BM_FrameOfLuaCalls_BarePcall 1.2

# The behaviours' frame: 1,000 LuaBaseBehaviours with "Update" against the same Lua functions
# called by a bare lua_pcall loop (bench_lua_behaviours, built with the benchmarks).
behaviours="$build/bench/bench_lua_behaviours"
[ -x "$behaviours" ] || { echo "build first: ninja -C $build bench_lua_behaviours" >&2; exit 2; }
csv=$("$behaviours" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null)
echo "per frame of 1,000 behaviours (median cpu time):"
report "player frame vs bare lua_pcall loop" BM_BehaviourFrame_Player BM_BehaviourFrame_BarePcall 1.2
verdicts_done
