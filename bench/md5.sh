#!/usr/bin/env bash
# Hashes 512 MiB of files with `quillmere-content md5` and with md5sum in the same run, checks that
# both hashed every file to the same digests, and gives a verdict on the target: our speed at
# least 90% of md5sum's. Exits non-zero when a run fails or the target is missed.
# Usage: bench/md5.sh [BUILD_DIR]   (default: build)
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

# Warm the page cache so both read from memory, then take the best of three runs each. Every run
# must succeed and hash every file.
cat "${files[@]}" > /dev/null
best() {
  local best="" out start end t
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    out=$("$@") || { echo "run failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    [ "$(printf '%s\n' "$out" | wc -l)" -eq "${#files[@]}" ] || { echo "not every file hashed: $*" >&2; exit 1; }
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}
ours=$(best "$tool" md5 "${files[@]}")
ref=$(best md5sum "${files[@]}")

# The same digests for the same files?
diff <("$tool" md5 "${files[@]}" | awk '{print $1, $3}') <(md5sum "${files[@]}" | awk '{print $1, $2}') > /dev/null \
  || { echo "digests differ from md5sum" >&2; exit 1; }

speed=$(awk -v o="$ours" -v r="$ref" 'BEGIN { printf "%.1f", 100 * r / o }')
printf 'quillmere-content md5: %.3f s\nmd5sum:                %.3f s\n' "$ours" "$ref"
verdict "quillmere-content md5 speed against md5sum" "$speed" ">=" 90 "%"
verdicts_done
