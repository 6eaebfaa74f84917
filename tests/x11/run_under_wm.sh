#!/usr/bin/env bash
# run_under_wm.sh PROGRAM [ARGS...]: runs PROGRAM on an X server of its own (Xvfb, on a
# display it finds free) under a real window manager (openbox), then stops both.
# Exits 77 (ctest: skipped) when a tool is missing, unless MELDRA_REQUIRE_X11=1 (CI).
set -euo pipefail
for tool in Xvfb openbox xprop xwininfo xdotool wmctrl; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    if [ "${MELDRA_REQUIRE_X11:-0}" = 1 ]; then
      echo "$tool is missing; bash scripts/setup.sh installs it" >&2
      exit 1
    fi
    echo "skipped: $tool is not installed (bash scripts/setup.sh installs it)"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid="" wm_pid=""
cleanup() {
  stop "$wm_pid"
  stop "$xvfb_pid"
  rm -rf "$work"
}
trap cleanup EXIT

stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
# Polls a command for up to ten seconds while the process stays alive.
await() {
  local pid=$1
  shift
  for _ in $(seq 200); do
    "$@" >/dev/null 2>&1 && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
# A display number of our own, away from the low ones that scripts often fix; Xvfb
# writes it to fd 3 once it accepts connections, or exits when it is taken.
start_server() {
  local n=$((200 + RANDOM % 800))
  { [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; } && return 1
  : >"$work/display"
  Xvfb ":$n" -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  if ! await "$xvfb_pid" test -s "$work/display"; then stop "$xvfb_pid"; xvfb_pid=""; return 1; fi
  export DISPLAY=":$n"
  # The distribution's openbox configuration, whatever the user's own says.
  export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
  if ! await "$xvfb_pid" xprop -root; then stop "$xvfb_pid"; xvfb_pid=""; return 1; fi
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  if ! await "$wm_pid" wmctrl -m; then
    stop "$wm_pid"; stop "$xvfb_pid"; wm_pid="" xvfb_pid=""
    return 1
  fi
}
started=0
for attempt in $(seq 10); do
  if start_server; then started=1; break; fi
  echo "attempt $attempt: no X server with a window manager yet" >&2
  cat "$work/xvfb.log" "$work/openbox.log" 2>/dev/null | tail -n 3 >&2 || true
done
[ "$started" = 1 ] || { echo "could not start Xvfb and openbox" >&2; exit 1; }

echo "display $DISPLAY, window manager: $(wmctrl -m | head -n1)"
export QT_QPA_PLATFORM=xcb
# Sanitizer builds: a leak of the system's D-Bus library is not ours (lsan.supp).
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp"
status=0
"$@" || status=$?
exit "$status"
