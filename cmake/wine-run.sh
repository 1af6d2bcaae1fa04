#!/usr/bin/env bash
# Runs Windows programs under Wine in a private, headless X display.
#
#   wine-run.sh --setup   BUILD_DIR   fresh prefix, Xvfb and a persistent wineserver
#   wine-run.sh --cleanup BUILD_DIR   stops them again
#   wine-run.sh PROGRAM.exe [ARGS...] runs a program in that session (the CMake emulator)
#
# The session lives in BUILD_DIR/wine; its state file names the display and the prefix.
# A program finds the session of the build tree it was built in, or the one named by
# PELLUCINE_WINE_STATE. PELLUCINE_WINE_TIMEOUT (seconds, default 300) bounds one run.
# One build tree holds one session, so one CTest run at a time per build tree.
set -uo pipefail

WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
WINE_FONTS=/usr/share/wine/fonts

fail() {
  echo "wine-run.sh: $*" >&2
  exit 1
}

wine_env() {
  export WINEPREFIX="$1" DISPLAY="$2" WINESERVER
  # No menu entries or file associations in the home folder.
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  # The display is private and has no authority file.
  unset XAUTHORITY
}

# Waits up to $2 seconds for the process $1 to end.
wait_gone() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

stop_session() {
  local dir="$1/wine"
  [ -f "$dir/state" ] || return 0
  # shellcheck source=/dev/null
  . "$dir/state"
  if [ -n "${PELLUCINE_WINE_PREFIX:-}" ] && [ -d "$PELLUCINE_WINE_PREFIX" ]; then
    WINEPREFIX="$PELLUCINE_WINE_PREFIX" timeout 20 "$WINESERVER" -k >/dev/null 2>&1
    WINEPREFIX="$PELLUCINE_WINE_PREFIX" timeout 20 "$WINESERVER" -w >/dev/null 2>&1
    # Some 700 MB; the logs beside it stay.
    rm -rf "$PELLUCINE_WINE_PREFIX"
  fi
  if [ -n "${PELLUCINE_KEEPALIVE_PID:-}" ]; then
    kill "$PELLUCINE_KEEPALIVE_PID" 2>/dev/null
  fi
  if [ -n "${PELLUCINE_XVFB_PID:-}" ] && kill -0 "$PELLUCINE_XVFB_PID" 2>/dev/null; then
    kill "$PELLUCINE_XVFB_PID" 2>/dev/null
    wait_gone "$PELLUCINE_XVFB_PID" 5 || kill -9 "$PELLUCINE_XVFB_PID" 2>/dev/null
  fi
  rm -f "$dir/state"
}

setup() {
  local build="$1" dir="$1/wine"
  [ -x "$WINE" ] && [ -x "$WINESERVER" ] || fail "Wine is missing: bash scripts/install-deps.sh"
  command -v Xvfb >/dev/null || fail "Xvfb is missing: bash scripts/install-deps.sh"

  # A run that was cut short leaves its session behind.
  stop_session "$build"
  rm -rf "$dir"
  mkdir -p "$dir/prefix" || fail "cannot create $dir"
  local prefix
  prefix="$(cd "$dir/prefix" && pwd)"

  # Xvfb picks a free display and writes its number once it accepts clients. All of its
  # descriptors point away from CTest's pipes, or CTest would wait for it to exit.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
  local xvfb=$! i
  for ((i = 0; i < 150; i++)); do
    [ -s "$dir/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$dir/xvfb.log" >&2; fail "Xvfb did not start"; }
    sleep 0.1
  done
  [ -s "$dir/display" ] || { kill "$xvfb"; fail "Xvfb did not report a display"; }
  local display=":$(tr -d '[:space:]' <"$dir/display")"
  {
    echo "PELLUCINE_WINE_PREFIX='$prefix'"
    echo "PELLUCINE_WINE_DISPLAY='$display'"
    echo "PELLUCINE_XVFB_PID=$xvfb"
  } >"$dir/state"

  wine_env "$prefix" "$display"
  # One server for the whole run: otherwise every program waits for Wine's helpers.
  "$WINESERVER" -p </dev/null >>"$dir/wineserver.log" 2>&1 ||
    { stop_session "$build"; fail "wineserver did not start"; }
  local t0=$SECONDS
  if ! timeout 150 "$WINE" wineboot -i </dev/null >"$dir/wineboot.log" 2>&1; then
    cat "$dir/wineboot.log" >&2
    stop_session "$build"
    fail "wineboot -i failed"
  fi
  # Without Wine's own fonts "MS Shell Dlg" falls back to the machine's fonts and the
  # dialog's size would vary from machine to machine.
  mkdir -p "$prefix/drive_c/windows/Fonts"
  cp "$WINE_FONTS"/*.ttf "$prefix/drive_c/windows/Fonts/" || {
    stop_session "$build"
    fail "cannot copy Wine's fonts from $WINE_FONTS"
  }
  # Unmanaged windows: with no window manager every hide or destroy would stall.
  if ! timeout 60 "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ \
    /d N /f </dev/null >>"$dir/wineboot.log" 2>&1; then
    cat "$dir/wineboot.log" >&2
    stop_session "$build"
    fail "cannot set the X11 driver's Managed key"
  fi
  # While any ordinary program runs, Wine keeps its desktop process; without one it ends
  # it, and a program arriving while it ends can stall for seconds. A console waiting on
  # a pipe that never delivers is that program.
  mkfifo "$dir/keepalive" || { stop_session "$build"; fail "cannot create $dir/keepalive"; }
  sleep 7200 >"$dir/keepalive" </dev/null 2>/dev/null &
  echo "PELLUCINE_KEEPALIVE_PID=$!" >>"$dir/state"
  "$WINE" cmd.exe /c pause <"$dir/keepalive" >/dev/null 2>&1 &
  echo "Wine session: display $display, prefix $prefix ($((SECONDS - t0)) s)"
}

run() {
  local program="$1" state="${PELLUCINE_WINE_STATE:-}"
  if [ -z "$state" ]; then
    local d
    d="$(cd "$(dirname "$program")" 2>/dev/null && pwd)" || fail "no such program: $program"
    while [ "$d" != / ] && [ ! -f "$d/CMakeCache.txt" ]; do
      d="$(dirname "$d")"
    done
    state="$d/wine/state"
  fi
  [ -f "$state" ] ||
    fail "no Wine session for $program: run it through ctest, or '$0 --setup BUILD_DIR' first"
  # shellcheck source=/dev/null
  . "$state"
  wine_env "$PELLUCINE_WINE_PREFIX" "$PELLUCINE_WINE_DISPLAY"
  exec timeout -k 10 "${PELLUCINE_WINE_TIMEOUT:-300}" "$WINE" "$@"
}

case "${1:-}" in
  --setup) [ $# -eq 2 ] || fail "usage: $0 --setup BUILD_DIR"; setup "$2" ;;
  --cleanup) [ $# -eq 2 ] || fail "usage: $0 --cleanup BUILD_DIR"; stop_session "$2" ;;
  "" | -*) fail "usage: $0 PROGRAM.exe [ARGS...] | --setup BUILD_DIR | --cleanup BUILD_DIR" ;;
  *) run "$@" ;;
esac
