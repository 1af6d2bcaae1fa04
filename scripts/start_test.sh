#!/usr/bin/env bash
# Runs the README's start command on the test session's display: from the checkout,
# `bash scripts/start.sh` with a fresh Wine prefix must build, set Wine up, show the
# window, and exit 0 once the window is closed. Then the failures it must report.
#   start_test.sh SOURCE_DIR BUILD_DIR STATE_FILE
set -uo pipefail
[ $# -eq 3 ] || { echo "usage: $0 SOURCE_DIR BUILD_DIR STATE_FILE" >&2; exit 2; }
source_dir="$1" build="$2" state="$3"
# shellcheck source=/dev/null
. "${state}" || exit 1
command -v xdotool >/dev/null || { echo "xdotool is missing: bash scripts/install-deps.sh"; exit 1; }

prefix="${build}/wine/start-prefix"
work="$(mktemp -d)"
stop_prefix() {
    WINEPREFIX="${prefix}" timeout 20 /usr/lib/wine/wineserver64 -k >/dev/null 2>&1
    WINEPREFIX="${prefix}" timeout 20 /usr/lib/wine/wineserver64 -w >/dev/null 2>&1
}
cleanup() {
    [ -n "${start_pid:-}" ] && kill "${start_pid}" 2>/dev/null
    stop_prefix
    # Some 700 MB; the logs beside it stay.
    rm -rf "${prefix}" "${work}"
}
trap cleanup EXIT
rm -rf "${prefix}"

export DISPLAY="${PELLUCINE_WINE_DISPLAY}" PELLUCINE_WINEPREFIX="${prefix}"
unset XAUTHORITY WINEPREFIX WINESERVER
failed=0
problem() {
    echo "FAILED: $*"
    failed=1
}

# The window is up: give it the focus with a click on its caption, then Alt+F4, as a
# person would; Wine turns that into the dialog's WM_CLOSE.
close_window() {
    local window="$1" try
    for ((try = 0; try < 5; try++)); do
        xdotool mousemove --window "${window}" 100 8 click 1 >/dev/null 2>&1
        sleep 0.5
        xdotool key alt+F4 >/dev/null 2>&1
        for ((i = 0; i < 20; i++)); do
            kill -0 "${start_pid}" 2>/dev/null || return 0
            sleep 0.5
        done
    done
    return 1
}

# Starts `bash scripts/start.sh` in the background and sets window once its window shows
# (empty if it ended first or none came within 240 s).
start_until_window() {
    bash scripts/start.sh >"${work}/out" 2>&1 &
    start_pid=$!
    window=""
    for ((i = 0; i < 480; i++)); do
        window="$(xdotool search --name '^Pellucine$' 2>/dev/null | head -n 1)"
        [ -n "${window}" ] && break
        kill -0 "${start_pid}" 2>/dev/null || break
        sleep 0.5
    done
}

# Waits up to 5 s for no Pellucine.exe of this build to run.
program_gone() {
    for ((i = 0; i < 10; i++)); do
        pgrep -f -- "${build}/app/Pellucine.exe" >/dev/null || return 0
        sleep 0.5
    done
    return 1
}

echo "--- bash scripts/start.sh, a fresh Wine prefix, closed once its window shows"
cd "${source_dir}" || exit 1
start_until_window
if [ -z "${window}" ]; then
    problem "no window appeared"
elif ! close_window "${window}"; then
    problem "start.sh did not end after its window was closed"
fi
kill -0 "${start_pid}" 2>/dev/null && kill "${start_pid}"
wait "${start_pid}"
status=$?
start_pid=""
cat "${work}/out"
[ "${status}" -eq 0 ] || problem "start.sh exited with ${status}, not 0"
# What a person reads while waiting: each long step is announced.
for said in "checking the packages" "configuring the windows preset" "building Pellucine.exe" \
    "setting up Wine in ${prefix}" "log: ${prefix}.setup.log" "waiting for its window" \
    "Pellucine is open" "Pellucine closed"; do
    grep -qF -- "${said}" "${work}/out" || problem "start.sh did not say '${said}'"
done

echo "--- bash scripts/start.sh, ended by SIGTERM once its window shows"
start_until_window
[ -n "${window}" ] || problem "no window appeared the second time"
# Once start.sh has seen the window too.
for ((i = 0; i < 20; i++)); do
    grep -qF "Pellucine is open" "${work}/out" && break
    sleep 0.5
done
kill -TERM "${start_pid}"
wait "${start_pid}"
status=$?
start_pid=""
cat "${work}/out"
[ "${status}" -eq 130 ] || problem "start.sh ended by SIGTERM exited with ${status}, not 130"
grep -qF "start.sh: interrupted while running Pellucine" "${work}/out" ||
    problem "start.sh did not say that it was interrupted"
program_gone || problem "Pellucine.exe still runs after start.sh was ended"
stop_prefix

# The failures, with the prefix now set up: environment | status | what stderr must say.
cases=(
    "DISPLAY=|1|no display (DISPLAY is not set)"
    "DISPLAY=:4242|1|cannot open the display :4242"
    "PELLUCINE_START_WAIT=0|1|no Pellucine window appeared within 0 s"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r setting want said <<<"${entry}"
    echo "--- ${setting} bash scripts/start.sh"
    env "${setting}" bash scripts/start.sh >"${work}/out" 2>"${work}/err"
    status=$?
    cat "${work}/out" "${work}/err"
    [ "${status}" -eq "${want}" ] || problem "${setting}: exit ${status}, not ${want}"
    grep -qF -- "start.sh: ${said}" "${work}/err" || problem "${setting}: no '${said}' on stderr"
    # A refused start leaves no program behind.
    program_gone || problem "${setting}: Pellucine.exe still runs"
    stop_prefix
done

[ "${failed}" -eq 0 ] && echo "start.sh: started, closed and refused as it says"
exit "${failed}"
