# Verdict lines of the benchmark scripts (bash; source this file). For each target:
#   verdict NAME FIGURE OP LIMIT UNIT
# prints "NAME: meets (FIGURE UNIT; target OP LIMIT UNIT)" or "NAME: misses (...)", where OP is
# one of <= < >= >; `verdicts_done` then exits non-zero when any target was missed.
bench_missed=0

verdict() {
  local name=$1 figure=$2 op=$3 limit=$4 unit=${5:-}
  local ok
  ok=$(awk -v f="$figure" -v l="$limit" -v op="$op" 'BEGIN {
    if (op == "<=") r = f <= l; else if (op == "<") r = f < l;
    else if (op == ">=") r = f >= l; else if (op == ">") r = f > l; else r = -1;
    print r }')
  case $ok in
    1) printf '%s: meets (%s%s; target %s %s%s)\n' "$name" "$figure" "$unit" "$op" "$limit" "$unit" ;;
    0) printf '%s: misses (%s%s; target %s %s%s)\n' "$name" "$figure" "$unit" "$op" "$limit" "$unit"
       bench_missed=$((bench_missed + 1)) ;;
    *) echo "verdict: unknown comparison $op" >&2; exit 2 ;;
  esac
}

verdicts_done() {
  if [ "$bench_missed" -gt 0 ]; then
    echo "$bench_missed target(s) missed" >&2
    exit 1
  fi
}
