#!/usr/bin/env bash
# Builds the Windows program and starts it: on Linux under Wine on the user's display,
# on Windows (Git Bash, MSYS2) directly. It runs in the directory this script is started
# from, so the output files land there. It says what it does at each step that can take
# long, and ends with a message and a non-zero status on every failure; it exits 0 when
# the program is closed normally.
#
# PELLUCINE_WINEPREFIX   the Wine prefix (default ~/.local/share/pellucine/wineprefix)
# PELLUCINE_START_WAIT   seconds to wait for the window (default 120)
set -uo pipefail
workdir="$PWD"
root="$(cd "$(dirname "$0")/.." && pwd)"

step="starting"
done_message=""
say() { echo "start.sh: $*"; }
# Ends with the message on standard error and the status (1 unless given).
fail() {
    done_message="$1"
    echo "start.sh: $1" >&2
    exit "${2:-1}"
}
# Whatever ends the script without a message of its own still says where it stopped.
on_exit() {
    local status=$?
    # Subshells (the program's, before it starts) inherit the trap: not their business.
    [ "${BASHPID}" -eq "$$" ] || exit "${status}"
    if [ -z "${done_message}" ]; then
        [ "${status}" -eq 0 ] && status=1
        echo "start.sh: stopped while ${step} (status ${status})" >&2
    fi
    exit "${status}"
}
trap on_exit EXIT
trap 'fail "interrupted while ${step}" 130' INT TERM HUP

# Runs "$@" with its output in log $1 (the rest are the command), and on failure shows
# the end of the log and fails with the step's name.
logged() {
    local log="$1"
    shift
    if ! "$@" >"${log}" 2>&1; then
        tail -n 30 "${log}" >&2
        fail "${step} failed; the whole output is in ${log}"
    fi
}

logs="${root}/build/start-logs"
mkdir -p "${logs}" || fail "cannot create ${logs}"

case "$(uname -s)" in
    MINGW* | MSYS* | CYGWIN*)
        # The MinGW-w64 compilers of the shell; no cross toolchain and no Wine.
        build="${root}/build/windows-local"
        generator=()
        if command -v ninja >/dev/null 2>&1; then
            generator=(-G Ninja)
        fi
        step="configuring the build in ${build}"
        say "${step}"
        logged "${logs}/configure.log" cmake -S "${root}" -B "${build}" "${generator[@]}" \
            -DCMAKE_BUILD_TYPE=Release -DPELLUCINE_TESTS=OFF
        step="building Pellucine.exe"
        say "${step}"
        cmake --build "${build}" --target app || fail "${step} failed (see the output above)"
        step="running Pellucine.exe"
        say "starting Pellucine; close its window to end"
        cd "${workdir}" || fail "cannot return to ${workdir}"
        "${build}/app/Pellucine.exe"
        status=$?
        [ "${status}" -eq 0 ] || fail "Pellucine.exe ended with status ${status}" "${status}"
        done_message="closed"
        say "Pellucine closed"
        exit 0
        ;;
esac

if [ -z "${DISPLAY:-}" ]; then
    fail "no display (DISPLAY is not set); start it from a graphical session."
fi

step="checking the packages the build needs"
say "${step} (scripts/install-deps.sh; it installs what is missing)"
bash "${root}/scripts/install-deps.sh" || fail "installing the packages failed (see the output above)"

step="configuring the windows preset"
say "${step} (log: ${logs}/configure.log)"
cd "${root}" || fail "cannot enter ${root}"
logged "${logs}/configure.log" cmake --preset windows
step="building Pellucine.exe"
say "${step}"
cmake --build --preset windows --target app || fail "${step} failed (see the output above)"
program="${root}/build/windows/app/Pellucine.exe"
[ -f "${program}" ] || fail "the build made no ${program}"
cd "${workdir}" || fail "cannot return to ${workdir}"

step="opening the display ${DISPLAY}"
command -v xdotool >/dev/null || fail "xdotool is missing: bash scripts/install-deps.sh"
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "cannot open the display ${DISPLAY}"

wine=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver64
export WINEPREFIX="${PELLUCINE_WINEPREFIX:-${XDG_DATA_HOME:-$HOME/.local/share}/pellucine/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
setup_log="${WINEPREFIX%/}.setup.log"
run_log="${WINEPREFIX%/}.run.log"
[ -x "${wine}" ] || fail "Wine is missing (${wine}): bash scripts/install-deps.sh"

# Runs "$@" in the background and says every 15 s that it is still going; fails after
# $1 seconds.
patiently() {
    local limit="$1" pid waited=0
    shift
    "$@" </dev/null >>"${setup_log}" 2>&1 &
    pid=$!
    # An interrupted set-up does not go on behind the user's back.
    trap 'kill "${pid}" 2>/dev/null; fail "interrupted while ${step}" 130' INT TERM HUP
    while kill -0 "${pid}" 2>/dev/null; do
        sleep 1
        waited=$((waited + 1))
        if [ "${waited}" -ge "${limit}" ]; then
            kill "${pid}" 2>/dev/null
            fail "${step} took more than ${limit} s; the log is ${setup_log}"
        fi
        [ $((waited % 15)) -eq 0 ] && say "  still ${step} (${waited} s)"
    done
    wait "${pid}" || fail "${step} failed; the log is ${setup_log}"
    trap 'fail "interrupted while ${step}" 130' INT TERM HUP
}

ready="${WINEPREFIX}/.pellucine-ready"
if [ ! -f "${ready}" ]; then
    mkdir -p "${WINEPREFIX}" || fail "cannot create ${WINEPREFIX}"
    : >"${setup_log}" || fail "cannot write ${setup_log}"
    step="setting up Wine in ${WINEPREFIX}"
    say "${step}: once, up to a minute (log: ${setup_log})"
    patiently 300 "${wine}" wineboot -i
fi
# Wine's own fonts, so that the dialog has the same size on every machine.
step="copying Wine's fonts"
mkdir -p "${WINEPREFIX}/drive_c/windows/Fonts" &&
    cp -u /usr/share/wine/fonts/*.ttf "${WINEPREFIX}/drive_c/windows/Fonts/" ||
    fail "cannot copy Wine's fonts from /usr/share/wine/fonts into ${WINEPREFIX}"

# Without a window manager every hide or destroy of a window stalls, and nobody draws the
# caption; Wine then manages the windows itself.
managed=Y
if command -v xprop >/dev/null 2>&1 &&
    ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    managed=N
fi
step="telling Wine whether a window manager runs (Managed=${managed})"
patiently 120 "${wine}" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d "${managed}" /f
touch "${ready}"

step="starting Pellucine.exe"
say "starting Pellucine; waiting for its window (log: ${run_log})"
"${wine}" "${program}" </dev/null >"${run_log}" 2>&1 &
pid=$!
# Ends the program: politely, then for good.
stop_program() {
    # Until the forked shell has become the program, a signal would reach the shell.
    for ((i = 0; i < 40; i++)); do
        [[ "$(readlink "/proc/${pid}/exe" 2>/dev/null)" == */bash ]] || break
        sleep 0.05
    done
    kill "${pid}" 2>/dev/null || return 0
    for ((i = 0; i < 20; i++)); do
        kill -0 "${pid}" 2>/dev/null || break
        sleep 0.25
    done
    kill -9 "${pid}" 2>/dev/null
    wait "${pid}" 2>/dev/null
}
# Ending this script ends the program with it.
trap 'stop_program; fail "interrupted while ${step}" 130' INT TERM HUP

wait_limit="${PELLUCINE_START_WAIT:-120}"
shown=""
for ((i = 0; i < wait_limit * 2; i++)); do
    shown="$(xdotool search --name '^Pellucine$' 2>/dev/null | head -n 1)"
    [ -n "${shown}" ] && break
    if ! kill -0 "${pid}" 2>/dev/null; then
        wait "${pid}"
        status=$?
        fail "Pellucine.exe ended with status ${status} before its window appeared; see ${run_log}"
    fi
    [ "${i}" -gt 0 ] && [ $((i % 30)) -eq 0 ] && say "  still waiting for the window ($((i / 2)) s)"
    sleep 0.5
done
if [ -z "${shown}" ]; then
    stop_program
    fail "no Pellucine window appeared within ${wait_limit} s; see ${run_log} and ${setup_log}"
fi

step="running Pellucine"
say "Pellucine is open; close its window to end"
wait "${pid}"
status=$?
[ "${status}" -eq 0 ] || fail "Pellucine.exe ended with status ${status}; see ${run_log}" "${status}"
done_message="closed"
say "Pellucine closed"
exit 0
