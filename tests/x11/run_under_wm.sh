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
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display number of our own, away from the low ones that scripts often fix; Xvfb
# writes it to fd 3 once it accepts connections, or exits when it is taken.
start_xvfb() {
  local n=$1
  : >"$work/display"
  Xvfb ":$n" -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 200); do
    [ -s "$work/display" ] && return 0
    kill -0 "$xvfb_pid" 2>/dev/null || { wait "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""; return 1; }
    sleep 0.05
  done
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
  return 1
}
started=0
for _ in $(seq 30); do
  n=$((200 + RANDOM % 800))
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  if start_xvfb "$n"; then started=1; break; fi
done
[ "$started" = 1 ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
for _ in $(seq 200); do
  xprop -root >/dev/null 2>&1 && break
  sleep 0.05
done

# The distribution's openbox configuration, whatever the user's own says.
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 200); do
  wmctrl -m >/dev/null 2>&1 && break
  kill -0 "$wm_pid" 2>/dev/null || { cat "$work/openbox.log" >&2; exit 1; }
  sleep 0.05
done
wmctrl -m >/dev/null 2>&1 || { echo "openbox did not start" >&2; exit 1; }

echo "display $DISPLAY, window manager: $(wmctrl -m | head -n1)"
export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit "$status"
