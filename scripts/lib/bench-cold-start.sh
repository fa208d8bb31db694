# Cold start: from exec to the first game frame drawn and finished in the window, read
# from the game's own frame log (RINGDROP_FRAME_LOG stamps each frame with wall-clock
# time). Runs on two cores, as the frame benchmark does. On a busy machine the wall time
# holds the waits for a core too, so the CPU time of a run that stops right after that
# frame (user and system, all threads, teardown included) is given beside it.
# Usage: bench_cold_start BUILD_DIR [RUNS]
bench_cold_start() {
  local build=$1 runs=${2:-11} tmp i t0 at cpu
  tmp=$(mktemp -d)
  local -a ms=() cpus=()
  local TIMEFORMAT='%3U %3S'
  for ((i = 0; i < runs; i++)); do
    rm -rf "$tmp/data" && mkdir -p "$tmp/data"
    t0=$(date +%s%N)
    RINGDROP_FRAME_LOG="$tmp/log" LP_NUM_THREADS=2 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
      taskset -c 0,1 "$build/ringdrop" --frames 12 --data-dir "$tmp/data" >/dev/null 2>&1 || true
    at=$(awk '$2 == "Main" { print $NF; exit }' "$tmp/log" 2>/dev/null)
    [ -n "$at" ] && ms+=("$(awk -v a="$at" -v t="$t0" 'BEGIN { printf "%.1f", a - t / 1e6 }')")
    rm -rf "$tmp/data" && mkdir -p "$tmp/data"
    cpu=$( { time LP_NUM_THREADS=2 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
      taskset -c 0,1 "$build/ringdrop" --frames 2 --data-dir "$tmp/data" >/dev/null 2>&1; } 2>&1 )
    cpus+=("$(awk -v u="${cpu% *}" -v s="${cpu#* }" 'BEGIN { printf "%.1f", (u + s) * 1000 }')")
  done
  rm -rf "$tmp"
  summary() {
    sort -n | awk -v what="$1" '{ v[NR] = $1 } END {
      if (NR == 0) { printf "  %s: no figures\n", what; exit }
      printf "  %s: %d runs  median %.1f ms  p99 %.1f ms  max %.1f ms\n", what, NR, v[int((NR + 1) / 2)], v[NR], v[NR] }'
  }
  printf '%s\n' "${ms[@]:-}" | grep . | summary "cold start to first game frame, wall"
  printf '%s\n' "${cpus[@]}" | summary "cold start to first game frame, cpu "
}
