#!/usr/bin/env bash
# Builds the Windows program and starts it: on Linux under Wine on the user's display,
# on Windows (Git Bash, MSYS2) directly. It runs in the directory this script is started
# from, so the output files land there.
set -euo pipefail
workdir="$PWD"
root="$(cd "$(dirname "$0")/.." && pwd)"

case "$(uname -s)" in
    MINGW* | MSYS* | CYGWIN*)
        # The MinGW-w64 compilers of the shell; no cross toolchain and no Wine.
        build="${root}/build/windows-local"
        generator=()
        if command -v ninja >/dev/null 2>&1; then
            generator=(-G Ninja)
        fi
        cmake -S "${root}" -B "${build}" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
            -DPELLUCINE_TESTS=OFF >/dev/null
        cmake --build "${build}" --target app
        cd "${workdir}"
        exec "${build}/app/Pellucine.exe"
        ;;
esac

if [ -z "${DISPLAY:-}" ]; then
    echo "start.sh: no display (DISPLAY is not set); start it from a graphical session." >&2
    exit 1
fi

bash "${root}/scripts/install-deps.sh"
(cd "${root}" && cmake --preset windows >/dev/null && cmake --build --preset windows --target app)

wine=/usr/lib/wine/wine64
export WINESERVER=/usr/lib/wine/wineserver64
export WINEPREFIX="${PELLUCINE_WINEPREFIX:-${XDG_DATA_HOME:-$HOME/.local/share}/pellucine/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "${WINEPREFIX}/system.reg" ]; then
    echo "start.sh: setting up the Wine prefix ${WINEPREFIX} (once)"
    mkdir -p "${WINEPREFIX}"
    "${wine}" wineboot -i >/dev/null 2>&1
fi
# Wine's own fonts, so that the dialog has the same size on every machine.
mkdir -p "${WINEPREFIX}/drive_c/windows/Fonts"
cp -u /usr/share/wine/fonts/*.ttf "${WINEPREFIX}/drive_c/windows/Fonts/"

# Without a window manager every hide or destroy of a window stalls, and nobody draws the
# caption; Wine then manages the windows itself.
managed=Y
if command -v xprop >/dev/null 2>&1 &&
    ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    managed=N
fi
"${wine}" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d "${managed}" /f >/dev/null 2>&1

cd "${workdir}"
exec "${wine}" "${root}/build/windows/app/Pellucine.exe"
