#!/bin/bash
# The download engine on the real Win32 platform under Wine (tests/engine/engine_win_main.cpp):
# the Windows build unpacks xldl.dll from the archive it carries, puts back a library
# planted in its place, binds it with its plain stdcall export names and downloads a file
# from nginx on loopback with progress; the file arrives byte for byte.
# Where 32-bit Wine runs under qemu-i386 (its network clients crash there in a program with
# several threads), the 32-bit build is unpacked and bound, and the download runs with the
# 64-bit twin of the same programs (the build folder QW_WIN64_BUILD, cmake/mingw-x86_64.cmake)
# under 64-bit Wine; it says which way it ran.
# Runs in the prefix of the caller (test-windows.sh) or, started on its own, in a fresh one.
# Usage: scripts/test-wine-engine.sh BUILD_DIR ARTEFACT_DIR
set -uo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR ARTEFACT_DIR" >&2
    exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)" || exit 2
mkdir -p "$2" && artefacts="$(cd "$2" && pwd)" || exit 2
exe="$build/src/platform/win32/qw_engine_win.exe"
dll="$build/engine/xldl.dll"
# shellcheck source=wine-lib.sh
source "$here/wine-lib.sh"
: "${QW_PROGRAM_TIMEOUT:=300}"
readonly kTestDir='C:\qwengine'

# shellcheck source=check-lib.sh
source "$here/check-lib.sh"
finish() {
    echo "engine tests: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit $?
}
[ -f "$exe" ] || { echo "FAIL: $exe is missing; build with BUILD_TESTING on" >&2; exit 1; }

# The library itself: a 32-bit DLL exporting exactly our calls under their plain names.
exports="$(i686-w64-mingw32-objdump -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {exit} on {print $NF}' | sort | tr '\n' ' ')"
check "xldl.dll is a 32-bit DLL" grep -q 'PE32 executable (DLL).*Intel 80386' <<<"$(file -b "$dll")"
check "xldl.dll exports the plain names" same "$exports" \
    "XL_CreateTask XL_DeleteTask XL_Init XL_QueryTaskInfoEx XL_SetSpeedLimit XL_SetUserAgent XL_StartTask XL_StopTask XL_UnInit "
check "xldl.dll needs no runtime DLLs" bash -c '! i686-w64-mingw32-objdump -p "$1" | grep -qiE "DLL Name: (libgcc|libstdc|libwinpthread)"' _ "$dll"

own_wine=0
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
    qw_wine_start || { echo "FAIL: Wine prefix and display could not be set up"; exit 1; }
    qw_isolate_drives
    own_wine=1
else
    qw_enable_32bit  # tells whether 32-bit programs run under qemu-i386
fi

# nginx on a free loopback port with its own configuration, serving a 6 MiB file.
work="$(mktemp -d "${TMPDIR:-/tmp}/qw-engine.XXXXXX")"
# nginx's workers run as another user: the files must be readable to them.
chmod 755 "$work"
nginx_pid=""
cleanup_engine() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
# The caller's prefix and display stay; only our own are removed.
trap 'cleanup_engine; [ "$own_wine" = 0 ] || qw_wine_cleanup' EXIT
mkdir -p "$work/www" "$work/tmp"
head -c $((6 * 1024 * 1024)) /dev/urandom >"$work/www/image.gho"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log $work/access.log;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  server { listen 127.0.0.1:$port; location /files/ { alias $work/www/; limit_rate 2m; } }
}
CONF
/usr/sbin/nginx -e "$work/error.log" -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
listening() { curl -s -o /dev/null "http://127.0.0.1:$port/"; }
check "nginx listens on 127.0.0.1:$port" qw_wait_for 10 listening

test_dir="$(qw_unix_path "$kTestDir")"
mkdir -p "$test_dir/out"
cp "$exe" "$test_dir/"
log="$artefacts/engine-wine.log"
loader=wine program=qw_engine_win.exe
run_engine() {  # run_engine ARGS...: the test program's output, without carriage returns, in $log
    timeout "$QW_PROGRAM_TIMEOUT" "$loader" "$kTestDir\\$program" "$@" >"$log" 2>&1
    local status=$?
    tr -d '\r' <"$log" >"$log.txt" && mv "$log.txt" "$log"
    grep -E '^(engine folder|unpacked|bound|result|progress|FAIL)' "$log" | sed 's/^/  /'
    return $status
}
check_binding() {
    check "the engine was unpacked into %TEMP%\\~tmpxunlei" grep -qE '^engine folder: .*\\~tmpxunlei$' "$log"
    check "a planted library was replaced by the carried one before binding" grep -q '^bound; library restored: yes' "$log"
    for name in XL_Init XL_UnInit XL_CreateTask XL_StartTask XL_QueryTaskInfoEx; do
        check "binding found $name" grep -q "^export $name: yes" "$log"
    done
    check "binding found no XL_ForceStopTask" grep -q '^export XL_ForceStopTask: no' "$log"
}
if [ "$QW_WINE_EMULATED" = 1 ]; then
    # Under qemu-i386, Wine's network clients crash inside the emulator once a program
    # with several threads uses them (WinINet and WinHTTP alike, even with one connection:
    # "wine client error: partial write", then a segmentation fault), whatever the program
    # does: the 32-bit build is bound here, and the 64-bit twin downloads.
    run_engine --bind-only
    check "the program unpacked, verified and bound the engine" same "$?" 0
    check_binding
    check "XL_Init answered non-zero" grep -q '^result: bound' "$log"
    twin="${QW_WIN64_BUILD:-}"
    if [ -z "$twin" ] || [ ! -f "$twin/src/platform/win32/qw_engine_win.exe" ] || [ -z "$QW_WINE64" ]; then
        echo "FAIL: downloading needs the 64-bit twin here (QW_WIN64_BUILD=${twin:-unset}) and 64-bit Wine" \
            "(${QW_WINE64:-missing}): 32-bit Wine runs under qemu-i386 on this machine"
        failed=$((failed + 1))
        finish
    fi
    exports64="$(x86_64-w64-mingw32-objdump -p "$twin/engine/xldl.dll" |
        awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && NF == 0 {exit} on {print $NF}' | sort | tr '\n' ' ')"
    check "the 64-bit twin's xldl.dll exports the same plain names" same "$exports64" "$exports"
    cp "$twin/src/platform/win32/qw_engine_win.exe" "$test_dir/qw_engine_win64.exe"
    loader="$QW_WINE64" program=qw_engine_win64.exe log="$artefacts/engine-wine64.log"
    echo "downloading: the 64-bit twin under 64-bit Wine (32-bit Wine runs under qemu-i386 on this machine)"
else
    echo "downloading: the 32-bit build under Wine, natively"
fi
run_engine "http://127.0.0.1:$port/files/image.gho" image.gho "$kTestDir\\out"
check "the program ran to its end" same "$?" 0
check_binding
check "progress was reported while downloading" grep -q '^progress seen: yes' "$log"
check "the task completed (status 4)" grep -q '^result: complete' "$log"
check "the file arrived byte for byte" cmp -s "$work/www/image.gho" "$test_dir/out/image.gho"
check "no partial file or record is left" bash -c '! ls "$1" | grep -q "\.qw"' _ "$test_dir/out"
check "several connections fetched ranges" bash -c '[ "$(grep -c "\" 206 " "$1")" -ge 3 ]' _ "$work/access.log"
finish
