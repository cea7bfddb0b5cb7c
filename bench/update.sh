#!/usr/bin/env bash
# Times the content update of 2,000 files of 4 KiB from a local nginx: `quillmere update` with one
# transfer at a time and with 8 in parallel, against fetching the same URLs with one curl process
# over keep-alive (curl -K). Prints the three times and the ratios.
# Targets: concurrency 1 within 2x curl's time; concurrency 8 faster than curl.
# Usage: bench/update.sh [BUILD_DIR] [FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=${2:-2000}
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
run_update() {
  rm -rf "$work/data"
  local start end code
  start=$(now)
  code=0
  "$player" update --yes --quiet --package "$work/package" --data "$work/data" --version-url "$base" \
    --concurrency "$1" > "$work/update.log" 2>&1 || code=$?
  end=$(now)
  [ "$code" = 0 ] || { echo "update failed ($code):" >&2; tail -20 "$work/update.log" >&2; exit 1; }
  echo "$end - $start" | bc -l
}

# curl: one process, one kept-alive connection, every file to disk.
mkdir -p "$work/curl"
: > "$work/curl.cfg"
for f in "$cdn"/main/files/*.bin; do
  n=$(basename "$f")
  printf 'url = "%s/Android/main/files/%s"\noutput = "%s/curl/%s"\n' "$base" "$n" "$work" "$n" >> "$work/curl.cfg"
done
start=$(now); curl -s -K "$work/curl.cfg"; end=$(now)
t_curl=$(echo "$end - $start" | bc -l)
t1=$(run_update 1)
t8=$(run_update 8)

printf 'files: %d of 4 KiB\n' "$files"
printf 'curl -K (keep-alive):       %.3f s\n' "$t_curl"
printf 'quillmere update, 1 at once: %.3f s  (%.2fx curl; target <= 2x)\n' "$t1" "$(echo "$t1 / $t_curl" | bc -l)"
printf 'quillmere update, 8 at once: %.3f s  (%.2fx curl; target < 1x)\n' "$t8" "$(echo "$t8 / $t_curl" | bc -l)"
