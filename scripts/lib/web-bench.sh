#!/usr/bin/env bash
# The browser build's figures, run by scripts/bench: the download for a first play (gzip),
# navigation to the first drawn start screen, and the bot playing in the page for five
# minutes (frame time, memory). RINGDROP_WEB_BOT_SECONDS shortens the bot's run.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/web-build.sh
web_build >/dev/null

echo "== web download (gzip -9 of what a first play fetches)"
site=$WEB_BUILD/site
total=0
for f in index.html page.css page.js ringdrop.js ringdrop.wasm ringdrop.data; do
  raw=$(stat -c %s "$site/$f")
  gz=$(gzip -9 -c "$site/$f" | wc -c)
  total=$((total + gz))
  printf '  %-14s %9d bytes, gzip %9d\n' "$f" "$raw" "$gz"
done
awk -v t="$total" 'BEGIN { printf "  total gzip %d bytes (%.2f MB)\n", t, t / 1048576 }'

tests=web/tests
if ! cmp -s "$tests/package-lock.json" "$tests/node_modules/.ringdrop-lock" 2>/dev/null; then
  (cd "$tests" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$tests/package-lock.json" "$tests/node_modules/.ringdrop-lock"
fi
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port" >/dev/null 2>&1 &
server=$!
trap 'rc=$?; kill $server 2>/dev/null; wait $server 2>/dev/null || true; exit $rc' EXIT
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  sleep 0.1
done
echo "== web page in headless Chromium (software WebGL), files on loopback"
node "$tests/bench.js" "http://127.0.0.1:$port/" "${RINGDROP_WEB_BOT_SECONDS:-300}"
