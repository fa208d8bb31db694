# Cold start: from exec to the first game frame drawn and finished in the window, read
# from the game's own frame log (RINGDROP_FRAME_LOG stamps each frame with wall-clock
# time). Runs on two cores, as the frame benchmark does (RINGDROP_BENCH_CORES, a taskset
# list, picks others: 0,1 unless set). On a busy machine the wall time holds the waits for
# a core too, so the CPU time of a run that stops right after that frame (user and system,
# all threads, teardown included) is given beside it.
# Usage: bench_cold_start BUILD_DIR [RUNS] [OTHER_BUILD_DIR]
#   With another build, the two take turns run by run and each gets its own figures, so a
#   noisy machine weighs on both alike. Run directly as well:
#   bash scripts/lib/bench-cold-start.sh BUILD_DIR [RUNS] [OTHER_BUILD_DIR]

# One run of `build`: appends its wall and CPU figures to the files under `out`.
bench_cold_start_once() {
  local build=$1 out=$2 tmp=$3 cores=${RINGDROP_BENCH_CORES:-0,1} t0 at cpu
  local TIMEFORMAT='%3U %3S'
  rm -rf "$tmp/data" "$tmp/log" && mkdir -p "$tmp/data"
  t0=$(date +%s%N)
  RINGDROP_FRAME_LOG="$tmp/log" LP_NUM_THREADS=2 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    taskset -c "$cores" "$build/ringdrop" --frames 12 --data-dir "$tmp/data" >/dev/null 2>&1 || true
  at=$(awk '$2 == "Main" { print $NF; exit }' "$tmp/log" 2>/dev/null)
  [ -n "$at" ] && awk -v a="$at" -v t="$t0" 'BEGIN { printf "%.1f\n", a - t / 1e6 }' >>"$out/wall"
  rm -rf "$tmp/data" && mkdir -p "$tmp/data"
  cpu=$( { time LP_NUM_THREADS=2 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
    taskset -c "$cores" "$build/ringdrop" --frames 2 --data-dir "$tmp/data" >/dev/null 2>&1; } 2>&1 )
  awk -v u="${cpu% *}" -v s="${cpu#* }" 'BEGIN { printf "%.1f\n", (u + s) * 1000 }' >>"$out/cpu"
}

bench_cold_start_summary() {
  sort -n | awk -v what="$1" '{ v[NR] = $1 } END {
    if (NR == 0) { printf "  %s: no figures\n", what; exit }
    printf "  %s: %d runs  median %.1f ms  p99 %.1f ms  max %.1f ms\n", what, NR, v[int((NR + 1) / 2)], v[NR], v[NR] }'
}

bench_cold_start() {
  local runs=${2:-11} tmp i b
  local -a builds=("$1")
  [ -n "${3:-}" ] && builds+=("$3")
  tmp=$(mktemp -d)
  for b in "${!builds[@]}"; do mkdir -p "$tmp/$b" && : >"$tmp/$b/wall" && : >"$tmp/$b/cpu"; done
  for ((i = 0; i < runs; i++)); do
    for b in "${!builds[@]}"; do bench_cold_start_once "${builds[$b]}" "$tmp/$b" "$tmp"; done
  done
  for b in "${!builds[@]}"; do
    [ "${#builds[@]}" -gt 1 ] && echo "  ${builds[$b]}:"
    bench_cold_start_summary "cold start to first game frame, wall" <"$tmp/$b/wall"
    bench_cold_start_summary "cold start to first game frame, cpu " <"$tmp/$b/cpu"
  done
  rm -rf "$tmp"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  [ -n "${1:-}" ] || { echo "usage: bench-cold-start.sh BUILD_DIR [RUNS] [OTHER_BUILD_DIR]" >&2; exit 2; }
  bench_cold_start "$@"
fi
