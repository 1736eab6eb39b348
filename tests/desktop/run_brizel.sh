#!/bin/sh
# Starts the real brizel program with its own home, config, state and Movies folders, waits until its log
# file holds the start-up blocks, ends it with SIGTERM and checks what a user's desktop sees afterwards:
# exit status 0, nothing on standard output (the trace is off unless BZ_TRACE is set), the log file's
# opening and quitting lines with LF line ends only, the preferences file written.
# Usage: run_brizel.sh <brizel executable> <work folder> [movie path]
set -u
exe=$1
work=$2
shift 2

rm -rf "$work"
mkdir -p "$work/home/Videos" "$work/config" "$work/state"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export XDG_VIDEOS_DIR="$work/home/Videos"
out="$work/stdout.txt"
err="$work/stderr.txt"
log="$XDG_STATE_HOME/brizel/logs/Brizel Log"
unset BZ_TRACE

fail() {
  echo "FAIL: $*"
  echo "---- standard output ----"
  cat "$out" 2>/dev/null
  echo "---- standard error ----"
  cat "$err" 2>/dev/null
  exit 1
}

"$exe" "$@" >"$out" 2>"$err" &
pid=$!
# Up to 60 s for the start (a loaded machine), checked every 0.2 s; no timing is asserted. The preferences
# block is the last one start-up writes into the log.
i=0
until grep -q "Application preferences:" "$log" 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; fail "brizel ended before its event loop (status $?)"; }
  i=$((i + 1))
  [ $i -gt 300 ] && { kill -KILL "$pid"; fail "no start-up blocks in the log within 60 s"; }
  sleep 0.2
done
# Let the event loop start and the open-documents request of the command line take its road before quitting.
sleep 2
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "SIGTERM ended brizel with status $status, not 0"

[ -f "$log" ] || fail "no log file at $log"
grep -q "Opened application Brizel." "$log" || fail "the log lacks \"Opened application Brizel.\""
grep -q "Orl Brizel" "$log" && fail "the log names the application \"Orl Brizel\""
grep -q "Application quit." "$log" || fail "the log lacks \"Application quit.\""
tr -d -c '\r' <"$log" | cmp -s - /dev/null || fail "the log file has carriage returns (LF line ends only)"
[ -s "$out" ] && fail "brizel wrote to standard output in normal use (the trace is for BZ_TRACE=1)"
prefs=$(find "$XDG_CONFIG_HOME/brizel" -type f 2>/dev/null | head -1)
[ -n "$prefs" ] || fail "no preferences file under $XDG_CONFIG_HOME/brizel"
for key in "Version" "Window Locations"; do
  grep -q "<key>$key</key>" "$prefs" || fail "the preferences file $prefs has no \"$key\""
done
echo "brizel started, ended by SIGTERM with status 0, log and preferences written ($prefs)"
