#!/usr/bin/env bash
# Builds the Windows program and shows its main job under Wine, in a fresh, temporary
# prefix: the wizard's road from the start button through the checks, the backup step, the
# catalogue with its pictures and a download to the install page.
#
# Without a server of one's own (QW_SERVER unset) a local catalogue server is started
# (scripts/catalogue-server.sh: nginx on loopback, pictures and stand-in images made at
# start, with their SHA-256 fields) and the program is pointed at it (--server=URL).
# The program is the build that carries the stand-in payloads, in its test mode: the install
# page stages them inside the prefix (with the disk layout Wine does not give stated), and a
# restart is recorded, not run (docs/test-switches.md).
# - With a display (DISPLAY set) the window appears there for you to click; the script
#   returns when the program ends.
# - Headless, it walks the road itself (scripts/test-wine-walk.sh) and leaves a screenshot
#   of each step in artefacts/run/ (with QW_SERVER set: a screenshot of the main window).
# Where 32-bit programs run only under qemu-i386, whose Wine cannot use the network from
# several threads, the 64-bit twin of the program runs instead (cmake/mingw-x86_64.cmake).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh
out="$root/artefacts/run"
mkdir -p "$out"

# shellcheck source=wine-lib.sh
source scripts/wine-lib.sh
qw_enable_32bit
build_programs() {  # build_programs BUILD_DIR TOOLCHAIN
    cmake -S . -B "$1" -DCMAKE_TOOLCHAIN_FILE="cmake/$2" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$1" -j"$(nproc)" --target qingwei_standins qw_bcdedit_standin
}
build_programs build/win mingw-i686.cmake
build="$root/build/win" loader=wine
if [ "$QW_WINE_EMULATED" = 1 ]; then
    echo "32-bit programs run under qemu-i386 here: building the 64-bit twin for 64-bit Wine"
    build_programs build/win64 mingw-x86_64.cmake
    export QW_WIN64_BUILD="$root/build/win64"
    build="$QW_WIN64_BUILD" loader="$QW_WINE64"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${QW_SERVER:-}" ]; then
    exec bash scripts/test-wine-walk.sh "$root/build/win" "$out"
fi

server_dir=""
cleanup_run() {
    [ -z "$server_dir" ] || { bash scripts/catalogue-server.sh stop "$server_dir"; rm -rf "$server_dir"; }
    qw_wine_cleanup
}
QW_WINE_TMP="$(mktemp -d "${TMPDIR:-/tmp}/qw-wine.XXXXXX")"
trap cleanup_run EXIT
server="${QW_SERVER:-}"
server_key="${QW_SERVER_KEY:-}"  # the catalogue's public key, for a server given in QW_SERVER
if [ -z "$server" ]; then
    server_dir="$QW_WINE_TMP/server"
    server="$(bash scripts/catalogue-server.sh start "$server_dir")"
    server_key="$(tail -n1 "$server_dir/catalogue.pub")"
    echo "catalogue server: $server (its files: $server_dir/www)"
fi
if [ -n "${DISPLAY:-}" ]; then
    qw_make_prefix
else
    qw_start_xvfb && qw_make_prefix
fi
qw_isolate_drives
# The program runs from C:\qingwei inside the prefix, as if downloaded there: the machine's
# own folders (Z:) are not visible to it. The PC's boot manager store (C:\Boot\BCD) is made
# by the stand-in editor, so that the install page can stage.
app="$WINEPREFIX/drive_c/qingwei"
mkdir -p "$app/report"
cp "$build/src/platform/win32/qingwei_standins.exe" "$app/qingwei.exe"
cp "$build/tools/standins/qw_bcdedit_standin.exe" "$app/"
(cd "$app" && timeout 120 "$loader" 'C:\qingwei\qw_bcdedit_standin.exe' /enum >/dev/null 2>&1) || true
run_program() {
    cd "$app"
    QW_TEST_UI_DIR='C:\qingwei\report' QW_TEST_STATED_LAYOUT=1 "$loader" 'C:\qingwei\qingwei.exe' --stand-in-test-mode "--server=$server" \
        ${server_key:+"--server-key=$server_key"} "$@"
}

if [ -n "${DISPLAY:-}" ]; then
    echo "starting qingwei.exe on $DISPLAY (its folders go to a temporary prefix)"
    run_program
    exit 0
fi

# Headless with a server of one's own: the main window, once painted.
run_program >"$out/qingwei.log" 2>&1 &
report="$app/report/ui-state.txt"
shown() { grep -qF "window TForm1 visible=1 " "$report" 2>/dev/null; }
if ! qw_wait_for 120 shown; then
    echo "the window did not appear within 120 s" >&2
    exit 1
fi
read -r wx wy < <(sed -n 's/^window TForm1 .* at=\([-0-9]*\),\([-0-9]*\)$/\1 \2/p' "$report")
# The window is mapped before its first paint (a while later under qemu-i386): the
# screenshot is taken once the header's green shows.
painted() {
    import -window root -crop "800x550+$wx+$wy" +repage "$out/main-window.png" 2>/dev/null &&
        [ "$(convert "$out/main-window.png" -format '%[fx:p{400,10}.g > 0.4]' info:)" = 1 ]
}
if ! qw_wait_for 120 painted; then
    echo "the window did not paint within 120 s (last screen: $out/main-window.png)" >&2
    exit 1
fi
echo "screenshot: $out/main-window.png"
