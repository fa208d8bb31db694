# The soak: the bot plays in the window (offscreen when there is no display) for a number of
# minutes of wall time while the game's resident memory is printed at each sample; a flat
# column is the result to look for. Usage (through scripts/bench):
#   scripts/bench soak [MINUTES] [SAMPLE_SECONDS]
ringdrop_soak() {
  local binary=$1 minutes=${2:-20} every=${3:-60}
  local data
  data=$(mktemp -d)
  echo "== soak: the bot in the window for $minutes min, RSS every ${every}s"
  # More frames than the minutes can hold at 60 a second: the clock ends the run, not the count.
  "$binary" --autoplay --frames $((minutes * 60 * 60 * 2)) --data-dir "$data" >"$data/log" 2>&1 &
  local pid=$! start=$SECONDS
  local rss first="" last=0 peak=0 code=0
  sleep "$every"
  while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$rss" ]; then
      [ -z "$first" ] && first=$rss
      last=$rss
      ((rss > peak)) && peak=$rss
      printf '  %5d s  RSS %6d MB\n' $((SECONDS - start)) $((rss / 1024))
    fi
    if ((SECONDS - start >= minutes * 60)); then
      kill -TERM "$pid" 2>/dev/null || true  # a window's close: the game ends as when closed
      break
    fi
    sleep "$every"
  done
  wait "$pid" || code=$?
  echo "  exit $code after $((SECONDS - start)) s; RSS at the first sample $((first / 1024)) MB," \
    "at the last $((last / 1024)) MB, peak $((peak / 1024)) MB"
  grep -c '^level ' "$data/log" | sed 's/^/  levels passed: /'
  rm -rf "$data"
  return "$code"
}
