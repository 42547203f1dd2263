#!/usr/bin/env bash
# Builds the Windows program and starts it under Wine in a fresh prefix. With a display
# (DISPLAY set) the window appears there and the script waits until it is closed;
# without one it runs headless under Xvfb and writes a screenshot to artefacts/run/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh
cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win -j"$(nproc)" --target qingwei
exe="$root/build/win/src/platform/win32/qingwei.exe"

source scripts/wine-lib.sh
out="$root/artefacts/run"
mkdir -p "$out"
if [ -n "${DISPLAY:-}" ]; then
    wine_prefix_create
    echo "starting qingwei.exe on $DISPLAY (prefix $WINEPREFIX)"
    wine "$exe"
else
    xvfb_start
    wine_prefix_create
    wine "$exe" &
    if wait_for_window "青苇一键重装系统" 60; then
        import -window root "$out/main-window.png"
        echo "screenshot: $out/main-window.png"
    else
        echo "the window did not appear" >&2
        exit 1
    fi
fi
