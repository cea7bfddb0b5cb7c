#!/usr/bin/env bash
# Hashes 512 MiB of files with `quillmere-content md5` and with md5sum in the same run, checks that
# both hashed every file to the same digests, and gives a verdict on the target: our speed at
# least 90% of md5sum's (the median of paired rounds). Exits non-zero when a run fails or the
# target is missed.
# Usage: bench/md5.sh [BUILD_DIR] [ROUNDS]   (default: build, 5)
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
. bench/verdict.sh
build=${1:-build}
tool="$build/bin/quillmere-content"
[ -x "$tool" ] || { echo "build first: make build" >&2; exit 2; }
command -v md5sum > /dev/null || { echo "md5sum is missing (coreutils)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 8 files of 64 MiB of random bytes.
for i in $(seq 1 8); do
  head -c $((64 * 1024 * 1024)) /dev/urandom > "$work/f$i.bin"
done
files=("$work"/f*.bin)

# Warm the page cache so both read from memory, then time paired rounds (ours, md5sum, ours,
# md5sum ...), ROUNDS of them (default 5); each round gives one speed ratio, and the verdict takes
# their median. Every run must succeed and hash every file.
rounds=${2:-5}
cat "${files[@]}" > /dev/null
timed() {
  local out start end
  start=$(date +%s.%N)
  out=$("$@") || { echo "run failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  [ "$(printf '%s\n' "$out" | wc -l)" -eq "${#files[@]}" ] || { echo "not every file hashed: $*" >&2; exit 1; }
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}
: > "$work/speeds"
for round in $(seq 1 "$rounds"); do
  ours=$(timed "$tool" md5 "${files[@]}")
  ref=$(timed md5sum "${files[@]}")
  awk -v o="$ours" -v r="$ref" 'BEGIN { printf "%.1f\n", 100 * r / o }' >> "$work/speeds"
  printf 'round %d: quillmere-content md5 %.3f s, md5sum %.3f s\n' "$round" "$ours" "$ref"
done

# The same digests for the same files?
diff <("$tool" md5 "${files[@]}" | awk '{print $1, $3}') <(md5sum "${files[@]}" | awk '{print $1, $2}') > /dev/null \
  || { echo "digests differ from md5sum" >&2; exit 1; }

sorted=$(sort -g "$work/speeds")
speed=$(awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }' <<< "$sorted")
printf 'speed against md5sum min/median/max: %s/%s/%s %%\n' "$(head -1 <<< "$sorted")" "$speed" "$(tail -1 <<< "$sorted")"
verdict "quillmere-content md5 speed against md5sum" "$speed" ">=" 90 "%"
verdicts_done
