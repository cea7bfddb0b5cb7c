#!/bin/sh
# Times `quillmere-content diff` on two version files of 20,000 entries each (1% changed, 1% added,
# 1% removed) against `xmllint --noout` parsing both files, in the same run, and the linear Differ
# against the pairwise loops. Usage: bench/manifest_diff.sh [BUILD_DIR] (default: build).
set -eu
BUILD=${1:-build}
TOOL="$BUILD/bin/quillmere-content"
DIFFER="$BUILD/bench/bench_ManifestDiffer"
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

# Best of 5 wall-clock runs, in seconds.
best() {
  python3 - "$@" <<'PY'
import subprocess, sys, time
times = []
for _ in range(5):
    t = time.perf_counter()
    subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)
    times.append(time.perf_counter() - t)
print(f"{min(times):.4f}")
PY
}
DIFF_S=$(best "$TOOL" diff "$WORK/version.xml" "$WORK/remote.xml")
LINT_S=$(best xmllint --noout "$WORK/version.xml" "$WORK/remote.xml")
LINES=$("$TOOL" diff "$WORK/version.xml" "$WORK/remote.xml" | wc -l)
echo "quillmere-content diff: ${DIFF_S}s for ${LINES} plan lines; xmllint --noout on both files: ${LINT_S}s"
python3 -c "import sys; d, l = float(sys.argv[1]), float(sys.argv[2]); print(f'diff / xmllint = {d / l:.2f} (target: at most 1.00)'); sys.exit(0 if d <= l else 1)" "$DIFF_S" "$LINT_S"

"$DIFFER" --benchmark_format=json --benchmark_out="$WORK/differ.json" --benchmark_out_format=json >/dev/null
python3 - "$WORK/differ.json" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
fast, ref = runs["BM_Differ"], runs["BM_ReferenceDiffer"]
print(f"Differ: {fast:.2f} ms, pairwise loops: {ref:.1f} ms, speed-up {ref / fast:.0f}x (target: at least 100x)")
sys.exit(0 if ref / fast >= 100 else 1)
PY
