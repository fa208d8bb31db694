# Cold start: from exec to the first game frame drawn and finished in the window, read
# from the game's own frame log (RINGDROP_FRAME_LOG stamps each frame with wall-clock
# time). Runs on two cores, as the frame benchmark does.
# Usage: bench_cold_start BUILD_DIR [RUNS]
bench_cold_start() {
  local build=$1 runs=${2:-11} tmp i t0 at
  tmp=$(mktemp -d)
  local -a ms=()
  for ((i = 0; i < runs; i++)); do
    rm -rf "$tmp/data" && mkdir -p "$tmp/data"
    t0=$(date +%s%N)
    RINGDROP_FRAME_LOG="$tmp/log" LP_NUM_THREADS=2 SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy \
      taskset -c 0,1 "$build/ringdrop" --frames 12 --data-dir "$tmp/data" >/dev/null 2>&1 || true
    at=$(awk '$2 == "Main" { print $10; exit }' "$tmp/log" 2>/dev/null)
    [ -n "$at" ] && ms+=("$(awk -v a="$at" -v t="$t0" 'BEGIN { printf "%.1f", a - t / 1e6 }')")
  done
  rm -rf "$tmp"
  if [ ${#ms[@]} -eq 0 ]; then
    echo "  cold start: no game frame in the log"
    return
  fi
  printf '%s\n' "${ms[@]}" | sort -n | awk '{ v[NR] = $1 } END {
    printf "  cold start to first game frame: %d runs  median %.1f ms  p99 %.1f ms  max %.1f ms\n",
      NR, v[int((NR + 1) / 2)], v[NR], v[NR] }'
}
