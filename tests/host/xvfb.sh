#!/usr/bin/env bash
# Starts or stops a bare Xvfb for tests that open JUCE windows:
#   xvfb.sh start :N    xvfb.sh stop :N
# JUCE asks for several window-manager atoms "only if they exist" and then uses them;
# on a fresh server without a window manager they do not, and X answers BadAtom. So
# the server keeps its atoms (-noreset) and we intern them once with xprop.
set -euo pipefail
action="${1:?start or stop}"
display="${2:?display such as :91}"
pidfile="/tmp/wq10-xvfb-${display#:}.pid"

atoms=(WM_PROTOCOLS WM_TAKE_FOCUS WM_DELETE_WINDOW WM_CHANGE_STATE WM_STATE
  _NET_WM_PING _NET_WM_WINDOW_TYPE _NET_WM_WINDOW_TYPE_NORMAL _NET_WM_WINDOW_TYPE_COMBO
  _NET_WM_STATE _NET_WM_STATE_HIDDEN _NET_WM_STATE_FULLSCREEN _NET_FRAME_EXTENTS _NET_WORKAREA
  _MOTIF_WM_HINTS _NET_WM_ALLOWED_ACTIONS _NET_WM_ACTION_RESIZE _NET_WM_ACTION_FULLSCREEN
  _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_CLOSE)

case "$action" in
start)
  if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then exit 0; fi
  # A lock left by a server that died would keep a new one from starting.
  lock="/tmp/.X${display#:}-lock"
  if [ -f "$lock" ] && ! kill -0 "$(tr -d ' ' <"$lock")" 2>/dev/null; then rm -f "$lock"; fi
  Xvfb "$display" -screen 0 1920x1200x24 -noreset -nolisten tcp >/dev/null 2>&1 &
  echo $! >"$pidfile"
  for _ in $(seq 1 100); do
    xdpyinfo -display "$display" >/dev/null 2>&1 && break
    sleep 0.05
  done
  xdpyinfo -display "$display" >/dev/null
  # Setting a root property interns its name; removing it again leaves the atom.
  for a in "${atoms[@]}"; do
    xprop -display "$display" -root -f "$a" 32c -set "$a" 0
    xprop -display "$display" -root -remove "$a"
  done
  ;;
stop)
  if [ -f "$pidfile" ]; then
    kill "$(cat "$pidfile")" 2>/dev/null || true
    rm -f "$pidfile"
  fi
  ;;
*)
  echo "usage: xvfb.sh start|stop :N" >&2
  exit 1
  ;;
esac
