#!/usr/bin/env bash
# Hashes 512 MiB of files with `quillmere-content md5` and with md5sum in the same run, and prints
# both times and the ratio (target: our speed at least 90% of md5sum's, i.e. time ratio <= 1.11).
# Usage: bench/md5.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tool="$build/bin/quillmere-content"
[ -x "$tool" ] || { echo "build first: make build" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 8 files of 64 MiB of random bytes.
for i in $(seq 1 8); do
  head -c $((64 * 1024 * 1024)) /dev/urandom > "$work/f$i.bin"
done
files=("$work"/f*.bin)

# Warm the page cache so both read from memory, then take the best of three runs each.
cat "${files[@]}" > /dev/null
best() {
  local best=""
  for _ in 1 2 3; do
    local start end t
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
ours=$(best "$tool" md5 "${files[@]}")
ref=$(best md5sum "${files[@]}")

# Same digests?
diff <("$tool" md5 "${files[@]}" | awk '{print $1, $3}') <(md5sum "${files[@]}" | awk '{print $1, $2}') > /dev/null \
  || { echo "digests differ from md5sum" >&2; exit 1; }

ratio=$(echo "$ours / $ref" | bc -l)
speed=$(echo "100 * $ref / $ours" | bc -l)
printf 'quillmere-content md5: %.3f s\nmd5sum:                %.3f s\ntime ratio: %.3f (our speed is %.1f%% of md5sum'"'"'s; target >= 90%%)\n' \
  "$ours" "$ref" "$ratio" "$speed"
