#!/usr/bin/env bash
# Photographs the program's window in the test session after a Triangular run.
#   screenshot.sh WINE_RUN DRIVER.exe STATE_FILE OUTPUT.png
set -uo pipefail
[ $# -eq 4 ] || { echo "usage: $0 WINE_RUN DRIVER.exe STATE_FILE OUTPUT.png" >&2; exit 2; }
wine_run="$1" driver="$2" state="$3" output="$4"
# shellcheck source=/dev/null
. "$state" || exit 1

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Wine reaches the root of the file system as drive Z:.
windows_path() { local p="${1//\//\\}"; echo "Z:$p"; }

PELLUCINE_WINE_TIMEOUT=120 "$wine_run" "$driver" --hold-triangular \
  "$(windows_path "$work/ready")" "$(windows_path "$work/release")" &
driver_pid=$!
for ((i = 0; i < 600; i++)); do
  [ -s "$work/ready" ] && break
  kill -0 "$driver_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/ready" ]; then
  echo "the program did not show a Triangular run" >&2
  kill "$driver_pid" 2>/dev/null
  wait "$driver_pid"
  exit 1
fi

read -r width height left top <"$work/ready"
DISPLAY="$PELLUCINE_WINE_DISPLAY" import -window root -crop "${width}x${height}+${left}+${top}" \
  +repage "$output"
status=$?
touch "$work/release"
wait "$driver_pid" || status=1
[ "$status" -eq 0 ] && echo "screenshot of ${width} x ${height} pixels: $output"
exit "$status"
