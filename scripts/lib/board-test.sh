#!/usr/bin/env bash
# The board server's tests: its own Redis servers (one node, then a three-master cluster)
# on free loopback ports, the server in front, the API end to end. Everything it starts
# is stopped when it ends. Usage: scripts/lib/board-test.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: board-test.sh BUILD_DIR}
if [ ! -x "$build/server/ringdrop-board" ]; then
  echo "board tests: $build/server/ringdrop-board is not built (RINGDROP_SERVER=OFF?)" >&2
  exit 1
fi
command -v redis-server >/dev/null || { echo "board tests: redis-server is missing" >&2; exit 1; }
exec python3 "$(dirname "$0")/../../tests/server/board_test.py" "$build"
