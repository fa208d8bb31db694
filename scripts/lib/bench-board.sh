#!/usr/bin/env bash
# The board server under load, on loopback, bounded in requests and in time.
#   - a Redis of its own (append-only, flushed per write: the hosting settings of scripts/board)
#     with a board of 1,000,000 players;
#   - ringdrop-board-load: 64 keep-alive connections, reads (top ten, rank with neighbours),
#     then reads mixed with submissions, then submissions alone, then one verified run sent
#     again by every connection (the answer comes from its verdict); p50/p99 per kind;
#   - redis-benchmark ZADD and ZREVRANGE on the same cores, against the same Redis;
#   - the CPU time to verify a ten-ring level's run, and replays per second by worker count.
# With a second build (another version of the server, say main's), each load phase runs
# against that one and then this one, on the same Redis, so the two are compared side by side.
# Every phase prints the load average: the machine may be shared.
# Usage: [RINGDROP_BENCH_BOARD_CPUS="REDIS SERVER LOAD"] scripts/lib/bench-board.sh BUILD_DIR [OTHER_BUILD_DIR]
set -euo pipefail
build=${1:?usage: bench-board.sh BUILD_DIR [OTHER_BUILD_DIR]}
bin=$build/server
other=${2:+$2/server}
if [ -n "$other" ] && [ ! -x "$other/ringdrop-board" ]; then
  echo "bench-board: $other/ringdrop-board is not built" >&2
  exit 1
fi
board=CgkI0rD8kq0WEAIQAQ
work=$(mktemp -d /tmp/ringdrop-bench-board-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Cores: Redis on one, the server on four, the load (and redis-benchmark) on four others.
# RINGDROP_BENCH_BOARD_CPUS="REDIS SERVER LOAD" (taskset lists, say "7 8-11 12-14") puts
# them elsewhere, beside someone else's bench on the first cores.
ncpu=$(nproc)
if [ -n "${RINGDROP_BENCH_BOARD_CPUS:-}" ]; then
  read -r redis_cpus server_cpus load_cpus <<<"$RINGDROP_BENCH_BOARD_CPUS"
  for c in "$redis_cpus" "$server_cpus" "${load_cpus:-none}"; do
    taskset -c "$c" true 2>/dev/null && continue
    echo "bench-board: RINGDROP_BENCH_BOARD_CPUS needs three core lists this machine has, not \"$RINGDROP_BENCH_BOARD_CPUS\"" >&2
    exit 1
  done
elif [ "$ncpu" -ge 9 ]; then
  redis_cpus=0 server_cpus=1-4 load_cpus=5-8
else
  redis_cpus=0-$((ncpu - 1)) server_cpus=0-$((ncpu - 1)) load_cpus=0-$((ncpu - 1))
fi
echo "cores: redis $redis_cpus, server $server_cpus, load generator and redis-benchmark $load_cpus"

rport=$(free_port)
mkdir -p "$work/redis"
# Its append-only file is compacted once, after the fill, and not again on its own: a rewrite
# forks the whole set and runs beside Redis on its core, under whichever phase it falls in.
taskset -c "$redis_cpus" redis-server --port "$rport" --bind 127.0.0.1 --dir "$work/redis" --appendonly yes \
  --appendfsync always --save "" --auto-aof-rewrite-percentage 0 --logfile redis.log &
pids+=($!)
for _ in $(seq 50); do redis-cli -p "$rport" ping >/dev/null 2>&1 && break; sleep 0.1; done

echo "== filling the board with 1,000,000 players"
t0=$(date +%s.%N)
python3 - "$board" <<'PY' | redis-cli -p "$rport" --pipe >/dev/null
import random, sys
board = sys.argv[1]
rng = random.Random(1)
out = sys.stdout.buffer
def cmd(*a):
    parts = [b"*%d\r\n" % len(a)]
    for x in a:
        x = x if isinstance(x, bytes) else str(x).encode()
        parts.append(b"$%d\r\n%s\r\n" % (len(x), x))
    return b"".join(parts)
zkey = ("{b:%s}:all" % board).encode()
for start in range(0, 1000000, 1000):
    z = [b"ZADD", zkey]
    h = [b"HSET", b"{p}:names"]
    hb = [b"HSET", ("{b:%s}:names" % board).encode()]
    for i in range(start, start + 1000):
        pid = b"%032x" % i
        z += [str(rng.randrange(0, 200000)).encode(), pid]
        h += [pid, b"player %d" % i]
        hb += [pid, b"player %d" % i]
    out.write(cmd(*z))
    out.write(cmd(*h))
    out.write(cmd(*hb))
PY
echo "zcard $(redis-cli -p "$rport" zcard "{b:$board}:all"), $(python3 -c "print(round($(date +%s.%N)-$t0,1))") s"
redis-cli -p "$rport" bgrewriteaof >/dev/null
for _ in $(seq 600); do
  redis-cli -p "$rport" info persistence | grep -q "aof_rewrite_in_progress:1\|aof_rewrite_scheduled:1" || break
  sleep 0.1
done

"$bin/ringdrop-board" record-bot --out "$work/level0.run" >/dev/null 2>&1
"$bin/ringdrop-board" replay "$work/level0.run" | awk '{print $4}' | tr -d , > "$work/level0.run.score"
"$bin/ringdrop-board" record-bot --level 281 --out "$work/level281.run" >/dev/null 2>&1
"$bin/ringdrop-board" record-bot --level 31 --out "$work/level31.run" >/dev/null 2>&1
"$bin/ringdrop-board" replay "$work/level31.run" | awk '{print $4}' | tr -d , > "$work/level31.run.score"

start_server() {  # workers [server dir]
  sport=$(free_port)
  RINGDROP_BOARD_SECRET=bench-secret-$RANDOM$RANDOM$RANDOM taskset -c "$server_cpus" "${2:-$bin}/ringdrop-board" \
    --listen "127.0.0.1:$sport" --redis "127.0.0.1:$rport" --workers "$1" \
    --address-limit 0 --submit-limit 0 --register-limit 0 2>"$work/server.log" &
  spid=$!
  pids+=($spid)
  for _ in $(seq 100); do curl -sf "http://127.0.0.1:$sport/v1/health" >/dev/null && break; sleep 0.05; done
  # A server that reads the board's names (and where players stand) into memory as it starts
  # is measured after that.
  local kept
  for kept in "names in memory" "players in memory"; do
    grep -q "$kept" "${2:-$bin}/ringdrop-board" || continue
    for _ in $(seq 600); do grep -q "$kept" "$work/server.log" && break; sleep 0.1; done
    grep "$kept" "$work/server.log" || true
  done
  token=$(curl -s -X POST -d '{"name":"bench"}' "http://127.0.0.1:$sport/v1/players" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
}
stop_server() { kill "$spid"; wait "$spid" 2>/dev/null || true; }
# One load thread per load core, four at most: a thread more than cores would queue behind
# another, and the load generator would count its own waiting in the figures.
load_threads=$(taskset -c "$load_cpus" nproc)
[ "$load_threads" -gt 4 ] && load_threads=4
echo "load generator: $load_threads threads"
load() { taskset -c "$load_cpus" "$bin/ringdrop-board-load" --threads "$load_threads" --port "$sport" --token "$token" "$@"; }
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
# The servers to compare, the other build's first.
servers=(${other:+"$other"} "$bin")
label() { [ "$1" = "$bin" ] && echo "$build" || echo "${other%/server}"; }

phase() {  # rounds, title, load flags...
  # With more than one round the servers take turns, and each kind's median per server closes
  # the phase: a shared machine's other work falls in one round, not in one server's figures.
  local rounds=$1 title=$2 s r i
  shift 2
  for r in $(seq "$rounds"); do
    i=0
    for s in "${servers[@]}"; do
      start_server 0 "$s"
      echo "== $title [$(label "$s")]$([ "$rounds" -gt 1 ] && echo " round $r of $rounds") (load average $(loadavg))"
      load "$@" | tee "$work/round-$i-$r.txt"
      echo "server resident memory $(($(ps -o rss= -p "$spid") / 1024)) MB"
      stop_server
      i=$((i + 1))
    done
  done
  [ "$rounds" -gt 1 ] || return 0
  i=0
  for s in "${servers[@]}"; do
    echo "-- medians of $rounds rounds [$(label "$s")]"
    python3 - "$work"/round-$i-*.txt <<'PY'
import statistics, sys
rows = {}
for path in sys.argv[1:]:
    for line in open(path):
        f = line.split()
        if len(f) == 7 and f[0] in ("top", "rank"):  # "top ten" and "rank +-2": two words
            rows.setdefault(" ".join(f[:2]), []).append([float(x) for x in f[3:6]])
        elif len(f) == 6 and f[0] == "submit":
            rows.setdefault("submit", []).append([float(x) for x in f[2:5]])
        elif f and f[0] == "all":
            rows.setdefault("all", []).append([float(f[2]), float("nan"), float("nan")])
print("%-10s %12s %9s %9s" % ("kind", "per second", "p50 ms", "p99 ms"))
for kind, v in rows.items():
    m = [statistics.median(x) for x in zip(*v)]
    print("%-10s %12.0f %9s %9s" % (kind, m[0], *("%.3f" % x if x == x else "" for x in m[1:])))
PY
    i=$((i + 1))
  done
}
phase 3 "reads: 64 connections, 10 s or 400,000 requests" --connections 64 --seconds 10 --requests 400000 --submit-percent 0
phase 1 "reads with 20% submissions (replays not run here: the write path only)" \
  --connections 64 --seconds 10 --requests 300000 --submit-percent 20 --run "$work/level0.run"
phase 1 "submissions alone" --connections 64 --seconds 10 --requests 100000 --submit-percent 100 --run "$work/level0.run"
redis-cli -p "$rport" del "{b:$board}:jobs" >/dev/null

for s in "${servers[@]}"; do
  echo "== submissions of a verified run: 64 connections sending one accepted run again (answered by its verdict)" \
    "[$(label "$s")]"
  start_server 1 "$s"
  verified=$(python3 -c 'import os; print(os.urandom(16).hex())')
  python3 - "$verified" "$board" "$(cat "$work/level0.run.score")" "$work/level0.run" >"$work/verified.json" <<'PY'
import base64, json, sys
run_id, board, score, path = sys.argv[1:]
print(json.dumps({"run_id": run_id, "board": board, "score": int(score),
                  "run": base64.b64encode(open(path, "rb").read()).decode()}))
PY
  curl -s -o /dev/null -X POST -H "Authorization: Bearer $token" --data-binary @"$work/verified.json" \
    "http://127.0.0.1:$sport/v1/runs"
  for _ in $(seq 300); do
    curl -s "http://127.0.0.1:$sport/v1/runs/$verified" | grep -q '"accepted"' && break
    sleep 0.1
done
curl -s "http://127.0.0.1:$sport/v1/runs/$verified"; echo " (load average $(loadavg))"
load --connections 64 --seconds 10 --requests 300000 --submit-percent 100 --run "$work/level0.run" --run-id "$verified"
stop_server
done

echo "== redis-benchmark on the load generator's cores, 64 connections (load average $(loadavg))"
taskset -c "$load_cpus" redis-benchmark -p "$rport" -c 64 -n 200000 -r 1000000 --csv \
  ZADD "{b:$board}:bench" __rand_int__ "m:__rand_int__" | sed 's/^"ZADD[^"]*"/"ZADD"/'
taskset -c "$load_cpus" redis-benchmark -p "$rport" -c 64 -n 200000 --csv \
  ZREVRANGE "{b:$board}:all" 0 9 WITHSCORES | sed 's/^"ZREVRANGE[^"]*"/"ZREVRANGE 0 9"/'

echo "== CPU time to verify a ten-ring level's run (median of 7)"
taskset -c "${server_cpus%%-*}" "$bin/ringdrop-board" replay --repeat 7 "$work/level281.run"

echo "== replays per second by worker count (80 runs of level 31, six rings)"
for workers in 1 2 4 8; do
  start_server "$workers"
  t0=$(date +%s.%N)
  load --connections 4 --seconds 30 --requests 80 --submit-percent 100 --run "$work/level31.run" >/dev/null
  for _ in $(seq 600); do
    left=$(redis-cli -p "$rport" xlen "{b:$board}:jobs")
    [ "$left" = 0 ] && break
    sleep 0.05
  done
  t=$(python3 -c "print($(date +%s.%N)-$t0)")
  python3 -c "print('workers %d: 80 runs in %.2f s, %.1f runs/s' % ($workers, $t, 80/$t))"
  stop_server
done
