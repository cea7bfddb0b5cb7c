#!/usr/bin/env bash
# Times the content update over the bad link of the whole-update bad-link test (a round trip of
# 150 ms +- 50 ms, 1 % of the packets lost each way; 300 files of 4 KiB and one of 20 MiB from
# nginx in a network namespace of its own) against curl fetching the same files over the same link
# with as many transfers at once (8), in paired rounds (curl, then the update), each into new
# folders. The runs are those of the scenario's test (tests/integration/badlink/UpdateTest.cpp,
# which builds the link with tests/support/BadLink.h and checks every file of both sides); this
# script asks it for ROUNDS rounds (default 5) and takes the median of the rounds' ratios.
# Targets: the update within 1.5x curl's time; the bytes received (counted on the client's side of
# the link) at most 1.05x the content in every run. Needs root (network namespaces), vde2 and
# nftables (tools/install-deps).
# Usage: bench/badlink.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/verdict.sh
build=${1:-build}
rounds=${2:-5}
bin="$build/tests/test_integration_badlink"
[ -x "$bin" ] && [ -x "$build/bin/quillmere" ] || { echo "build first: make build (the tests and the player)" >&2; exit 2; }
[ "$(id -u)" = 0 ] || { echo "bench/badlink.sh needs root: it makes network namespaces" >&2; exit 2; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The test's own verdict (its exit code) is not this script's: the figures below are.
CI=1 QM_BADLINK_ROUNDS=$rounds "$bin" --gtest_filter='UpdateOverBadLink.CompletesWithNothingFetchedTwiceInTimeComparableToCurl' \
  > "$log" 2>&1 || true
lines=$(grep -E '^round [0-9]+: curl [0-9.]+ s, update [0-9.]+ s, [0-9.e+-]+x the content received$' "$log" || true)
if [ "$(printf '%s\n' "$lines" | grep -c '^round ')" != "$rounds" ]; then
  tail -40 "$log" >&2
  echo "bench/badlink.sh: the runs did not all complete (see above)" >&2
  exit 2
fi
printf '%s\n' "$lines"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fields() { printf '%s\n' "$lines" | sed -E 's/^round [0-9]+: curl ([0-9.]+) s, update ([0-9.]+) s, ([0-9.e+-]+)x.*/\1 \2 \3/'; }
ratio=$(fields | awk '{ printf "%.3f\n", $2 / $1 }' | median)
bytes=$(fields | awk '{ if ($3 > m) m = $3 } END { printf "%.3f\n", m }')
printf 'link: 150 ms +- 50 ms round trip, 1 %% loss each way; %d paired rounds\n' "$rounds"
verdict "quillmere update over the bad link against curl" "$(printf '%.2f' "$ratio")" "<=" 1.5 "x curl"
verdict "bytes received over the bad link, largest run" "$bytes" "<=" 1.05 "x the content"
verdicts_done
