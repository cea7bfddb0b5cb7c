#!/usr/bin/env bash
# Times `quillmere-content diff` on two version files of 20,000 entries each (1% changed, 1% added,
# 1% removed) against `xmllint --noout` parsing both files, in the same run, and the linear Differ
# against the pairwise loops. Every run must succeed; the diff must print the whole plan (600
# lines). Verdicts: diff at most 0.75 of xmllint's time (clearly faster than parsing the two files
# with it; the median of 9 paired rounds); Differ at least 100x the pairwise loops. Exits non-zero on a failed run or a miss.
# Usage: bench/manifest_diff.sh [BUILD_DIR] (default: build).
set -euo pipefail
shopt -s inherit_errexit
cd "$(dirname "$0")/.."
. bench/verdict.sh
BUILD=${1:-build}
TOOL="$BUILD/bin/quillmere-content"
DIFFER="$BUILD/bench/bench_ManifestDiffer"
for need in "$TOOL" "$DIFFER"; do
  [ -x "$need" ] || { echo "build first: $need is missing (make build)" >&2; exit 2; }
done
for need in python3 xmllint; do
  command -v "$need" > /dev/null || { echo "$need is missing; tools/install-deps installs it" >&2; exit 2; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK" <<'PY'
import hashlib, sys
work = sys.argv[1]
N = 20000
URL = "http://127.0.0.1:8700/DomesticVersion/Android"
def md5(i, v): return hashlib.md5(f"{i}-{v}".encode()).hexdigest()
def name(m, i): return f"{m}/lua/gen/script{i}.lua" if i % 10 == 0 else f"{m}/Android/gen/bundle{i}.ab"
def entry(m, i, v): return (f'    <item name="{name(m, i)}" type="{"lua" if i % 10 == 0 else "ab"}" '
                            f'size="{1000 + i}" md5="{md5(i, v)}" url="{URL}" />\n')
modules = ["main", "garden", "school", "events"]
per = N // len(modules)
def write(path, remote):
    out = ['<?xml version="1.0" encoding="UTF-8"?>\n',
           f'<asset version="{"1.0.6" if remote else "1.0.5"}" appVersion="1.2.0" appId="com.quillmere.demo">\n']
    for k, m in enumerate(modules):
        out.append(f'  <module name="{m}" valid="true" auto="{"true" if m == "main" else "false"}" desc="">\n')
        for i in range(k * per, (k + 1) * per):
            if remote and i % 100 == 0: continue                      # 1% removed
            out.append(entry(m, i, 2 if remote and i % 100 == 50 else 1))  # 1% changed
        if remote:
            for i in range(N + k * per // 100, N + (k + 1) * per // 100):  # 1% added
                out.append(entry(m, i, 1))
        out.append('  </module>\n')
    out.append('</asset>\n')
    open(path, "w").write("".join(out))
write(f"{work}/version.xml", False)
write(f"{work}/remote.xml", True)
PY
mkdir -p "$WORK/main/lua"

# Paired rounds: each round times the diff and xmllint back to back (the order alternating), so a
# slow stretch of the shared machine weighs on both sides of that round's ratio; the verdict takes
# the median of the rounds' ratios. A failed run fails the script. Prints "DIFF_S LINT_S RATIO MIN MAX".
paired() {
  python3 - "$@" <<'PY'
import statistics, subprocess, sys, time
args = sys.argv[1:]
cut = args.index("--")
ours, ref = args[:cut], args[cut + 1:]
def run(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t
a, b, r = [], [], []
for i in range(9):
    if i % 2:
        y = run(ref); x = run(ours)
    else:
        x = run(ours); y = run(ref)
    a.append(x); b.append(y); r.append(x / y)
print(f"{statistics.median(a):.4f} {statistics.median(b):.4f} {statistics.median(r):.2f} {min(r):.2f} {max(r):.2f}")
PY
}
read -r DIFF_S LINT_S RATIO RMIN RMAX < <(paired "$TOOL" diff "$WORK/version.xml" "$WORK/remote.xml" -- \
  xmllint --noout "$WORK/version.xml" "$WORK/remote.xml")
[ -n "${RMAX:-}" ] || { echo "a timed run failed" >&2; exit 1; }
LINES=$("$TOOL" diff "$WORK/version.xml" "$WORK/remote.xml" | wc -l)
[ "$LINES" -eq 600 ] || { echo "the diff printed $LINES plan lines, not 600" >&2; exit 1; }
echo "quillmere-content diff: ${DIFF_S}s for ${LINES} plan lines; xmllint --noout on both files: ${LINT_S}s" \
  "(medians of 9 paired rounds; round ratios ${RMIN}..${RMAX})"
verdict "quillmere-content diff against xmllint parsing both files" "$RATIO" "<=" 0.75 "x"

"$DIFFER" --benchmark_format=json --benchmark_out="$WORK/differ.json" --benchmark_out_format=json >/dev/null
read -r FAST REF < <(python3 - "$WORK/differ.json" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
print(f'{runs["BM_Differ"]:.3f} {runs["BM_ReferenceDiffer"]:.1f}')
PY
)
[ -n "${REF:-}" ] || { echo "bench_ManifestDiffer gave no results" >&2; exit 1; }
echo "Differ: ${FAST} ms, pairwise loops: ${REF} ms"
SPEEDUP=$(awk -v f="$FAST" -v r="$REF" 'BEGIN { printf "%.0f", r / f }')
verdict "Differ against the pairwise loops" "$SPEEDUP" ">=" 100 "x"
verdicts_done
