# The soak: the bot plays in the window (offscreen when there is no display) for a number
# of minutes while the game's resident memory is printed every sample; a flat column is the
# result to look for. Usage (through scripts/bench): scripts/bench soak [MINUTES] [SAMPLE_SECONDS]
ringdrop_soak() {
  local binary=$1 minutes=${2:-20} every=${3:-60}
  local data
  data=$(mktemp -d)
  local frames=$((minutes * 60 * 60))
  echo "== soak: the bot in the window for $minutes min ($frames frames at 60 a second), RSS every ${every}s"
  "$binary" --autoplay --frames "$frames" --data-dir "$data" >"$data/log" 2>&1 &
  local pid=$! start=$SECONDS
  local rss peak=0 first=""
  while kill -0 "$pid" 2>/dev/null; do
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
    if [ -n "$rss" ]; then
      [ -z "$first" ] && first=$rss
      ((rss > peak)) && peak=$rss
      printf '  %4d s  RSS %6d MB\n' $((SECONDS - start)) $((rss / 1024))
    fi
    # Past its time by more than two minutes: frames are not paced; stop it.
    if ((SECONDS - start > minutes * 60 + 120)); then
      echo "  still running after $((SECONDS - start)) s: stopping it"
      kill "$pid" 2>/dev/null || true
    fi
    sleep "$every" & wait $! || true
  done
  wait "$pid" && code=0 || code=$?
  echo "  exit $code after $((SECONDS - start)) s; RSS first $((first / 1024)) MB, peak $((peak / 1024)) MB"
  tail -n 3 "$data/log" | sed 's/^/  log: /'
  rm -rf "$data"
  return "$code"
}
