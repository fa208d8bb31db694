#!/usr/bin/env bash
# The game's online board against the real board server on loopback (Redis and the server
# started and stopped by the test). Usage: scripts/lib/board-client-test.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: board-client-test.sh BUILD_DIR}
for exe in "$build/ringdrop" "$build/server/ringdrop-board"; do
  [ -x "$exe" ] || { echo "board client tests: $exe is not built" >&2; exit 1; }
done
command -v redis-server >/dev/null || { echo "board client tests: redis-server is missing" >&2; exit 1; }
exec python3 "$(dirname "$0")/../../tests/server/client_test.py" "$build"
