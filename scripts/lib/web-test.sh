#!/usr/bin/env bash
# The browser build's tests, run by scripts/test after the native build:
#  1. the game built to WebAssembly plays 20 levels headless under Node and prints exactly
#     what the native build prints;
#  2. the page in Debian's headless Chromium, driven by web/tests/browser_test.js against a
#     server on loopback.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/web-build.sh
web_build

native=${RINGDROP_NATIVE:-build/ringdrop}
[ -x "$native" ] || { echo "web-test: no native build at $native (scripts/test builds it first)" >&2; exit 1; }
tmp=$(mktemp -d)
server=""
# The run's own exit status stands: the stopped server's would replace it otherwise.
cleanup() {
  local rc=$?
  if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; fi
  rm -rf "$tmp"
  exit "$rc"
}
trap cleanup EXIT

echo "== wasm under Node: --headless --autoplay --levels 20 --seed 7, as native"
run=(--headless --autoplay --levels 20 --seed 7)
mkdir -p "$tmp/native" "$tmp/node"
set +e
XDG_DATA_HOME=$tmp/native "$native" "${run[@]}" >"$tmp/native.out" 2>"$tmp/native.err"
native_rc=$?
XDG_DATA_HOME=$tmp/node RINGDROP_ASSETS=$PWD/assets node "$WEB_BUILD/ringdrop_node.js" "${run[@]}" \
  >"$tmp/node.out" 2>"$tmp/node.err"
node_rc=$?
set -e
if [ "$native_rc" != "$node_rc" ] || ! cmp -s "$tmp/native.out" "$tmp/node.out" || ! cmp -s "$tmp/native.err" "$tmp/node.err"; then
  echo "FAIL: the wasm build differs from the native one (exit $node_rc, native $native_rc)"
  diff "$tmp/native.out" "$tmp/node.out" | head -20 || true
  diff "$tmp/native.err" "$tmp/node.err" | head -20 || true
  exit 1
fi
echo "ok identical ($(wc -l <"$tmp/node.out") lines, exit $node_rc)"

# The board replays runs natively; a run the page recorded must reach the same score there.
echo "== wasm under Node: a kept run replays to the score native replays it to"
kept=tests/game/runs/bot-level12.run
native_run=$("$native" run check "$kept" 2>&1) || { echo "FAIL: native run check: $native_run"; exit 1; }
node_run=$(RINGDROP_ASSETS=$PWD/assets node "$WEB_BUILD/ringdrop_node.js" run check "$kept" 2>&1) \
  || { echo "FAIL: wasm run check: $node_run"; exit 1; }
[ "$native_run" = "$node_run" ] || { echo "FAIL: native '$native_run', wasm '$node_run'"; exit 1; }
echo "ok $node_run"

echo "== font subsets: every character of the game's strings the fonts draw is kept"
/usr/bin/python3 - "$WEB_BUILD/font-text.txt" "$WEB_BUILD/data" <<'PY'
import sys
from fontTools.ttLib import TTFont
text = open(sys.argv[1], encoding='utf-8').read()
data = sys.argv[2]
def cmaps(root, weight):
    main = TTFont(root + '/usr/share/fonts/truetype/noto/NotoSans-%s.ttf' % weight).getBestCmap()
    cjk = TTFont(root + '/usr/share/fonts/opentype/noto/NotoSansCJK-%s.ttc' % weight, fontNumber=2).getBestCmap()
    return set(main) | set(cjk)
for weight in ('Regular', 'Bold'):
    cut, whole = cmaps(data, weight), cmaps('', weight)
    missing = sorted({c for c in text if ord(c) in whole and ord(c) not in cut})
    if missing:
        sys.exit('FAIL: %s lacks %d characters: %s' % (weight, len(missing), ''.join(missing[:40])))
print('ok %d characters in both weights' % len(set(text)))
PY

echo "== the page in headless Chromium"
# The driver comes from npm at the version the lock file pins; installed again only when
# the lock file changes.
tests=web/tests
if ! cmp -s "$tests/package-lock.json" "$tests/node_modules/.ringdrop-lock" 2>/dev/null; then
  (cd "$tests" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$tests/package-lock.json" "$tests/node_modules/.ringdrop-lock"
fi
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$WEB_BUILD/site" "$port" >"$tmp/server.log" 2>&1 &
server=$!
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break
  sleep 0.1
done
timeout 600 node "$tests/browser_test.js" "http://127.0.0.1:$port/"
