#!/usr/bin/env bash
# Times the content update of FILES files of 4 KiB (default 2,000) from a local nginx:
# `quillmere update` with one transfer at a time and with 8 in parallel, against fetching the
# same URLs with one curl process over keep-alive (curl -K) and with curl's 8 parallel transfers
# (curl --parallel --parallel-max 8, paired with a run at concurrency 8). Runs are paired (curl, ours, curl,
# ours ...), each into a folder of its own that no earlier run used (freshly freed inodes slow
# file creation on some file systems), removed once checked (so that no run's unwritten data is
# left for a later run's disk syncs to write), for ROUNDS rounds (default 3); each ratio is the
# median of its pairs. Both sides are checked: curl runs with --fail and must leave every file, the update
# must succeed and leave every file with its listed content.
# Targets: concurrency 1 within 2x curl's time; concurrency 8 faster than curl -K, within 1.1x of
# curl --parallel, and not slower
# than concurrency 1 (its own round's run); with 8 transfers at once, more than one entry applied
# per frame on average; the Lua collector's steps at most 2 us per frame of the update on
# average (a forced step every frame costs tens of microseconds). The last two figures come from
# `quillmere update --stats`.
# Then one file of BIG_MB MiB (default 200; 0 leaves it out), in paired rounds of its own: curl
# fetching it to disk, md5sum hashing the same bytes (from the page cache), and the update of a
# package that lists nothing yet. Target: the update within 1.1x the larger of the other two times
# (the download and its hash overlap, so neither adds to the other).
# Each ratio is printed with its min/median/max over the rounds. One verdict line per target; the
# exit code is 1 when a target is missed.
# Usage: bench/update.sh [BUILD_DIR] [FILES] [ROUNDS] [BIG_MB]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/verdict.sh
build=${1:-build}
files=${2:-2000}
rounds=${3:-3}
big_mb=${4:-200}
player="$build/bin/quillmere"
tool="$build/bin/quillmere-content"
[ -x "$player" ] && [ -x "$tool" ] || { echo "build first: make build" >&2; exit 2; }
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || { echo "nginx missing: tools/install-deps" >&2; exit 2; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
cleanup() {
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port/DomesticVersion"
cdn="$work/cdn/DomesticVersion/Android"
mkdir -p "$cdn/main/files" "$work/package/Resources/Scenes" "$work/package/StreamingAssets" "$work/empty/main"

echo "making $files files of 4 KiB..."
python3 - "$cdn/main/files" "$files" <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    with open(os.path.join(d, f"f{i:05d}.bin"), "wb") as f:
        f.write(os.urandom(4096))
PY
"$tool" version --root "$work/cdn/DomesticVersion/Android" --url "$base/Android" --version 1.0.1 \
  --app-version 1.1.1 --app-id com.corvane.quillmerecn -o "$cdn/version.xml" 2>/dev/null
# The package lists nothing yet: every file is an addition.
"$tool" version --root "$work/empty" --url "$base/Android" --version 1.0.0 \
  --app-version 1.1.1 --app-id com.corvane.quillmerecn -o "$work/package/StreamingAssets/version.xml" 2>/dev/null
echo '{"firstScene": "Scenes/Start"}' > "$work/package/Resources/package.json"
cat > "$work/package/Resources/Scenes/Start.json" <<'JSON'
{"objects": [{"name": "Main", "components": [{"type": "Main"}]},
             {"name": "Network", "components": [{"type": "NetworkUtility"}]}]}
JSON

# The one big file: a server tree and a package of its own.
bigbase="http://127.0.0.1:$port/big/DomesticVersion"
bigcdn="$work/cdn/big/DomesticVersion/Android"
if [ "$big_mb" -gt 0 ]; then
  echo "making one file of $big_mb MiB..."
  mkdir -p "$bigcdn/main" "$work/bigpackage/StreamingAssets"
  head -c $((big_mb * 1024 * 1024)) /dev/urandom > "$bigcdn/main/big.bin"
  "$tool" version --root "$bigcdn" --url "$bigbase/Android" --version 1.0.1 \
    --app-version 1.1.1 --app-id com.corvane.quillmerecn -o "$bigcdn/version.xml" 2>/dev/null
  "$tool" version --root "$work/empty" --url "$bigbase/Android" --version 1.0.0 \
    --app-version 1.1.1 --app-id com.corvane.quillmerecn -o "$work/bigpackage/StreamingAssets/version.xml" 2>/dev/null
  cp -r "$work/package/Resources" "$work/bigpackage/Resources"
fi

cat > "$work/nginx.conf" <<CONF
daemon on;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 100000;
  client_body_temp_path $work/body; proxy_temp_path $work/proxy; fastcgi_temp_path $work/fcgi;
  uwsgi_temp_path $work/uwsgi; scgi_temp_path $work/scgi;
  server { listen 127.0.0.1:$port; root $work/cdn; location / { } }
}
CONF
chmod -R a+rX "$work"
"$nginx_bin" -q -p "$work/" -c "$work/nginx.conf"
for _ in $(seq 1 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done

now() { date +%s.%N; }
# Before every timed run: what earlier runs left for the disk is written first, so that no run's
# own disk syncs (the player syncs its journal and version file) pay for another's data.
settle() { sync; }
fail() { echo "$*" >&2; exit 2; }

# Every file of the server, byte for byte, and nothing else, in the folder given.
check_files() {
  diff -rq "$cdn/main/files" "$1" > /dev/null || fail "$2 did not leave exactly the server's files in $1"
}

# Prints the seconds taken; the run's --stats line goes to $work/stats$1. With "big" second, the
# update of the one big file (checked byte for byte, its folder removed afterwards).
run_update() {
  local data start end code=0 package=$work/package url=$base
  [ "${2:-}" = big ] && { package=$work/bigpackage; url=$bigbase; }
  data=$(mktemp -d "$work/run-XXXXXX")
  settle
  start=$(now)
  "$player" update --yes --quiet --stats --package "$package" --data "$data" --version-url "$url" \
    --concurrency "$1" > "$data.log" 2>&1 || code=$?
  end=$(now)
  [ "$code" = 0 ] || { tail -20 "$data.log" >&2; fail "update failed ($code)"; }
  if [ "${2:-}" = big ]; then
    cmp -s "$bigcdn/main/big.bin" "$data/main/big.bin" || fail "quillmere update did not leave the big file"
    rm -rf "$data"
  else
    check_files "$data/main/files" "quillmere update --concurrency $1"
    grep '^Update stats: ' "$data.log" >> "$work/stats$1" || fail "quillmere update --stats printed no stats line"
    rm -rf "$data"
  fi
  echo "$end - $start" | bc -l
}

# curl fetching the big file to disk, and md5sum hashing the server's copy; each prints its seconds.
run_curl_big() {
  local out start end
  out=$(mktemp -d "$work/run-XXXXXX")
  settle
  start=$(now)
  curl -s --fail -o "$out/big.bin" "$bigbase/Android/main/big.bin" || fail "curl of the big file failed"
  end=$(now)
  cmp -s "$bigcdn/main/big.bin" "$out/big.bin" || fail "curl did not leave the big file"
  rm -rf "$out"
  echo "$end - $start" | bc -l
}
run_md5sum_big() {
  local start end sum
  settle
  start=$(now)
  sum=$(md5sum < "$bigcdn/main/big.bin") || fail "md5sum failed"
  end=$(now)
  [ "${sum%% *}" = "$(awk -F'"' '/big.bin/ { for (i = 1; i < NF; i++) if ($i ~ /md5=$/) print $(i + 1) }' "$bigcdn/version.xml")" ] ||
    fail "md5sum and the version file disagree on the big file"
  echo "$end - $start" | bc -l
}

# curl: one process, every file to disk; one kept-alive connection, or with `parallel` up to 8
# transfers at once (curl --parallel --parallel-max 8).
run_curl() {
  local out start end code=0 extra=()
  [ "${1:-}" = parallel ] && extra=(--parallel --parallel-max 8 --no-progress-meter)
  out=$(mktemp -d "$work/run-XXXXXX")
  sed "s|@OUT@|$out|" "$work/curl.cfg" > "$out.cfg"
  settle
  start=$(now)
  curl -s --fail "${extra[@]}" -K "$out.cfg" || code=$?
  end=$(now)
  [ "$code" = 0 ] || fail "curl ${extra[*]} failed ($code)"
  check_files "$out" "curl ${extra[*]} -K"
  rm -rf "$out"
  echo "$end - $start" | bc -l
}

: > "$work/curl.cfg"
for f in "$cdn"/main/files/*.bin; do
  n=$(basename "$f")
  printf 'url = "%s/Android/main/files/%s"\noutput = "@OUT@/%s"\n' "$base" "$n" "$n" >> "$work/curl.cfg"
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# "min/median/max" of the ratios in a file.
spread() { printf '%.2f/%.2f/%.2f' "$(sort -g "$1" | head -1)" "$(median < "$1")" "$(sort -g "$1" | tail -1)"; }

: > "$work/r1"; : > "$work/r8"; : > "$work/r8p"; : > "$work/r81"; : > "$work/stats1"; : > "$work/stats8"
for round in $(seq 1 "$rounds"); do
  declare -A took=()
  for c in 1 8; do
    tc=$(run_curl)
    tq=$(run_update "$c")
    took[$c]=$tq
    echo "$tq / $tc" | bc -l >> "$work/r$c"
    printf 'round %d: curl -K %.3f s, quillmere update --concurrency %d %.3f s (%.2fx)\n' \
      "$round" "$tc" "$c" "$tq" "$(echo "$tq / $tc" | bc -l)"
  done
  tp=$(run_curl parallel)
  tq=$(run_update 8)
  echo "$tq / $tp" | bc -l >> "$work/r8p"
  printf 'round %d: curl --parallel --parallel-max 8 %.3f s, quillmere update --concurrency 8 %.3f s (%.2fx)\n' \
    "$round" "$tp" "$tq" "$(echo "$tq / $tp" | bc -l)"
  echo "${took[8]} / ${took[1]}" | bc -l >> "$work/r81"
done

: > "$work/rbig"
if [ "$big_mb" -gt 0 ]; then
  cat "$bigcdn/main/big.bin" > /dev/null  # every side reads it from the page cache
  for round in $(seq 1 "$rounds"); do
    tc=$(run_curl_big)
    tm=$(run_md5sum_big)
    tq=$(run_update 8 big)
    peer=$(echo "if ($tc > $tm) $tc else $tm" | bc -l)
    echo "$tq / $peer" | bc -l >> "$work/rbig"
    printf 'round %d: one file of %d MiB: curl %.3f s, md5sum %.3f s, quillmere update %.3f s (%.2fx the larger)\n' \
      "$round" "$big_mb" "$tc" "$tm" "$tq" "$(echo "$tq / $peer" | bc -l)"
  done
fi

# "Update stats: F frames, E entries planned, S Lua collector steps taking U us" per run: the
# entries applied per frame (a run that succeeded applied every planned entry) and the
# collector's microseconds per frame, medians over the runs.
per_frame() {  # stats file, field of the numerator (2: entries, 4: microseconds)
  sed -E 's/^Update stats: ([0-9]+) frames, ([0-9]+) entries planned, ([0-9]+) Lua collector steps taking ([0-9]+) us$/\1 \2 \3 \4/' "$1" |
    awk -v k="$2" 'NF == 4 && $1 > 0 { printf "%.3f\n", (k == 2 ? $2 : $4) / $1 }' | median
}
stats_lines() { wc -l < "$1"; }
[ "$(stats_lines "$work/stats1")" = "$rounds" ] && [ "$(stats_lines "$work/stats8")" = "$((2 * rounds))" ] ||
  fail "a run printed no usable stats line"

r1=$(median < "$work/r1")
r8=$(median < "$work/r8")
r8p=$(median < "$work/r8p")
r81=$(median < "$work/r81")
epf1=$(per_frame "$work/stats1" 2)
epf8=$(per_frame "$work/stats8" 2)
gc1=$(per_frame "$work/stats1" 4)
gc8=$(per_frame "$work/stats8" 4)
[ -n "$epf1" ] && [ -n "$epf8" ] && [ -n "$gc1" ] && [ -n "$gc8" ] || fail "unreadable stats lines"
printf 'files: %d of 4 KiB, %d rounds of paired runs\n' "$files" "$rounds"
printf 'entries applied per frame: %s at concurrency 1, %s at concurrency 8\n' "$epf1" "$epf8"
printf 'Lua collector per frame: %s us at concurrency 1, %s us at concurrency 8\n' "$gc1" "$gc8"
printf 'ratios min/median/max: 1 at once %s x curl -K; 8 at once %s x curl -K, %s x curl --parallel, %s x 1 at once\n' \
  "$(spread "$work/r1")" "$(spread "$work/r8")" "$(spread "$work/r8p")" "$(spread "$work/r81")"
[ "$big_mb" -gt 0 ] && printf 'ratios min/median/max: one file of %d MiB %s x the larger of curl and md5sum\n' \
  "$big_mb" "$(spread "$work/rbig")"
fmt() { printf '%.2f' "$1"; }
verdict "quillmere update, 1 at once" "$(fmt "$r1")" "<=" 2 "x curl -K"
verdict "quillmere update, 8 at once" "$(fmt "$r8")" "<" 1 "x curl -K"
verdict "quillmere update, 8 at once against 1 at once" "$(fmt "$r81")" "<=" 1 "x"
verdict "quillmere update, 8 at once against curl --parallel-max 8" "$(fmt "$r8p")" "<=" 1.1 "x curl --parallel"
[ "$big_mb" -gt 0 ] && verdict "quillmere update, one file of $big_mb MiB, against the larger of curl and md5sum" \
  "$(fmt "$(median < "$work/rbig")")" "<=" 1.1 "x"
verdict "entries applied per frame, 8 at once" "$(fmt "$epf8")" ">" 1 ""
verdict "Lua collector per frame of the update, 1 at once" "$(fmt "$gc1")" "<=" 2 " us"
verdict "Lua collector per frame of the update, 8 at once" "$(fmt "$gc8")" "<=" 2 " us"
verdicts_done
