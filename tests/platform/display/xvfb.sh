#!/bin/sh
# The X server of the X11 tests: "start STATE" starts Xvfb on a free display
# (no TCP; no reset when the last client leaves, so the next can connect at
# once) and writes "DISPLAY PID" to STATE, or "none" when Xvfb is absent
# (the X11 tests then skip); "stop STATE" ends that Xvfb by its pid.
set -eu
state=$2
# Ends the Xvfb STATE names, if it is still one.
stop() {
  [ -f "$state" ] || return 0
  read -r display pid <"$state" || true
  if [ "${display:-none}" != none ] && [ -n "${pid:-}" ] &&
    [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = Xvfb ]; then
    kill "$pid" 2>/dev/null || true
  fi
  rm -f "$state"
}
case $1 in
start)
  # A start repeated without its stop (ctest --repeat runs the fixture's
  # start once a run) ends the server it started before.
  stop
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo none >"$state"
    echo "Xvfb is not installed: the X11 tests skip"
    exit 0
  fi
  fifo=$state.fifo
  rm -f "$fifo"
  mkfifo "$fifo"
  # Xvfb writes its display number to the fifo once it takes connections.
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
    3>"$fifo" </dev/null >"$state.log" 2>&1 &
  pid=$!
  if ! read -r number <"$fifo"; then
    rm -f "$fifo"
    echo "Xvfb did not start:" >&2
    cat "$state.log" >&2
    exit 1
  fi
  rm -f "$fifo"
  echo ":$number $pid" >"$state"
  echo "Xvfb on :$number (pid $pid)"
  ;;
stop)
  stop
  ;;
esac
