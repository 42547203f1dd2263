# Helpers for running the Windows programs under Wine, sourced by the test scripts.
# Everything happens in a fresh prefix inside a temporary folder and on a private Xvfb
# display; the machine's own Wine setup (~/.wine) is never used. Call qw_wine_start once;
# it installs an EXIT trap that stops Wine and Xvfb and removes the folder.

# Seconds the slow steps may take before they count as failed.
: "${QW_WINE_BOOT_TIMEOUT:=300}"
: "${QW_XVFB_TIMEOUT:=20}"

export WINEDEBUG="${QW_WINEDEBUG:--all}"  # QW_WINEDEBUG=+seh,... to look into a failing run
# Texts cross the Wine boundary (arguments, environment, files) as UTF-8.
export LANG=C.UTF-8 LC_ALL=C.UTF-8
# Only used where 32-bit code runs under qemu-i386 (see qw_enable_32bit); without this
# Wine spends about a minute per process probing address space above 2 GiB.
export QEMU_RESERVED_VA=0x81000000

QW_WINE_TMP=""
QW_XVFB_PID=""
# 1 when i386 programs run under qemu-i386 rather than natively. Known at once, also to a
# script that shares a prefix its caller set up (and so never runs qw_enable_32bit itself).
QW_WINE_EMULATED=0
if grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386 /proc/sys/fs/binfmt_misc/qw-i386; then
    QW_WINE_EMULATED=1
fi

qw_log() { echo "[wine] $*" >&2; }

# Polls "$@" every 0.2 s until it succeeds or `seconds` pass; returns its last status.
qw_wait_for() {
    local seconds=$1; shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.2
    done
}

# Wine's 64-bit loader (Debian keeps it out of PATH), empty where there is none. It runs
# 64-bit programs natively also where 32-bit ones run under qemu-i386.
QW_WINE64="$(command -v wine64 || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; })"
# The loader for Wine's own tools (regedit, reg): the 64-bit one runs them natively.
QW_WINE_TOOL="$(command -v wine64 || command -v wine)"

# Wine's 32-bit loader is an i386 program. Some kernels run no 32-bit code at all; there
# the i386 programs run under qemu-i386, registered with binfmt_misc (needs root and the
# qemu-user-static package). The registration stays for later runs.
qw_enable_32bit() {
    local qemu=/usr/bin/qemu-i386-static binfmt=/proc/sys/fs/binfmt_misc
    # A registered handler takes i386 programs before the kernel's own loader does.
    if grep -qs '^enabled' "$binfmt/qemu-i386" "$binfmt/qw-i386"; then QW_WINE_EMULATED=1; fi
    wine --version >/dev/null 2>&1 && return 0
    if [ ! -x "$qemu" ] || [ "$(id -u)" != 0 ]; then
        qw_log "this kernel runs no 32-bit programs; install qemu-user-static and run as root"
        return 1
    fi
    [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt" || return 1
    if [ ! -e "$binfmt/qemu-i386" ] && [ ! -e "$binfmt/qw-i386" ]; then
        qw_log "registering qemu-i386 for i386 programs (this kernel runs no 32-bit code)"
        printf '%s' ':qw-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F' \
            >"$binfmt/register" || return 1
    fi
    QW_WINE_EMULATED=1
    wine --version >/dev/null 2>&1
}

qw_display_ready() { [ -s "$QW_WINE_TMP/display" ]; }

# Xvfb picks a free display itself and writes its number once it accepts clients.
qw_start_xvfb() {
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$QW_WINE_TMP/display" >/dev/null 2>&1 &
    QW_XVFB_PID=$!
    if ! qw_wait_for "$QW_XVFB_TIMEOUT" qw_display_ready; then
        qw_log "Xvfb did not start within ${QW_XVFB_TIMEOUT}s"
        return 1
    fi
    export DISPLAY=":$(tr -d '[:space:]' <"$QW_WINE_TMP/display")"
}

qw_make_prefix() {
    export WINEPREFIX="$QW_WINE_TMP/prefix"
    if ! timeout "$QW_WINE_BOOT_TIMEOUT" wine wineboot -i >"$QW_WINE_TMP/wineboot.log" 2>&1; then
        qw_log "wineboot failed or took longer than ${QW_WINE_BOOT_TIMEOUT}s (see $QW_WINE_TMP/wineboot.log)"
        return 1
    fi
    timeout "$QW_WINE_BOOT_TIMEOUT" wineserver -w || return 1
    # One server and its services for the whole run, not one per program started.
    wineserver -p
}

qw_wine_cleanup() {
    if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
        timeout 30 wineserver -k >/dev/null 2>&1 || true
        timeout 30 wineserver -w >/dev/null 2>&1 || true
    fi
    if [ -n "$QW_XVFB_PID" ]; then
        kill "$QW_XVFB_PID" 2>/dev/null || true
        wait "$QW_XVFB_PID" 2>/dev/null || true
    fi
    [ -n "$QW_WINE_TMP" ] && rm -rf "$QW_WINE_TMP"
}

# Wine 8.0's own server keeps no file security descriptors: it maps one it is given to Unix
# mode bits and makes one up from them when asked. The server scripts/setup-deps.sh builds
# (build_wineserver_sd) keeps each whole in the extended attribute user.wine.sd, so access
# lists read back as they were set; that needs a file system that takes user attributes.
QW_WINESERVER_SD="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/deps/wineserver-sd/wineserver"

# Whether files in the folder take user extended attributes.
qw_user_xattrs() {
    python3 -c 'import os, sys, tempfile
with tempfile.NamedTemporaryFile(dir=sys.argv[1]) as f:
    os.setxattr(f.name, "user.qw-probe", b"1")
    sys.exit(0 if os.getxattr(f.name, "user.qw-probe") == b"1" else 1)' "$1" 2>/dev/null
}

# The folder the prefix goes in: TMPDIR (or /tmp), or where that file system takes no user
# attributes, the first of /var/tmp and the build folder that does.
qw_wine_parent() {
    local first="${TMPDIR:-/tmp}" dir
    for dir in "$first" /var/tmp "$(dirname "$QW_WINESERVER_SD")/../.."; do
        [ -d "$dir" ] && [ -w "$dir" ] && qw_user_xattrs "$dir" || continue
        [ "$dir" = "$first" ] || qw_log "$first takes no user extended attributes; the prefix goes in $dir"
        (cd "$dir" && pwd)
        return 0
    done
    qw_log "no folder here takes user extended attributes: access lists will not read back under Wine"
    echo "$first"
}

# Runs every Wine program of this run with the descriptor-keeping server, as Debian's wrapper
# runs its own (-p0: the server ends with its last client unless told otherwise).
qw_use_sd_server() {
    if [ ! -x "$QW_WINESERVER_SD" ]; then
        qw_log "$QW_WINESERVER_SD is missing (scripts/setup-deps.sh builds it): access lists will not read back under Wine"
        return 0
    fi
    mkdir -p "$QW_WINE_TMP/bin" || return 1
    printf '#!/bin/sh\nexec "%s" -p0 "$@"\n' "$QW_WINESERVER_SD" >"$QW_WINE_TMP/bin/wineserver"
    chmod +x "$QW_WINE_TMP/bin/wineserver"
    export WINESERVER="$QW_WINE_TMP/bin/wineserver" PATH="$QW_WINE_TMP/bin:$PATH"
}

# Fresh folder, display and prefix; sets WINEPREFIX and DISPLAY.
qw_wine_start() {
    QW_WINE_TMP="$(mktemp -d "$(qw_wine_parent)/qw-wine.XXXXXX")" || return 1
    trap qw_wine_cleanup EXIT
    qw_use_sd_server && qw_enable_32bit && qw_start_xvfb && qw_make_prefix
}

# Drive letters the program sees: C: is the prefix's own, D: a second fixed drive inside
# the temporary folder. The default Z: (the machine's root folder) is removed, so the
# program can never choose it as its work drive and write there.
qw_isolate_drives() {
    mkdir -p "$QW_WINE_TMP/drive_d"
    rm -f "$WINEPREFIX/dosdevices/z:"
    ln -sfn "$QW_WINE_TMP/drive_d" "$WINEPREFIX/dosdevices/d:"
}

# The Unix path of a Windows path inside the prefix ("C:\users\Public" ->
# .../dosdevices/c:/users/Public), matching each existing component without regard to
# case, as Windows does.
qw_unix_path() {
    local win=$1
    local letter
    letter=$(printf '%s' "${win:0:1}" | tr '[:upper:]' '[:lower:]')
    local path="$WINEPREFIX/dosdevices/$letter:"
    local rest=${win:2}
    rest=${rest//\\//}
    local part match
    IFS=/ read -r -a parts <<<"$rest"
    for part in "${parts[@]}"; do
        [ -z "$part" ] && continue
        if [ -e "$path/$part" ]; then
            path="$path/$part"
        else
            match=$(find "$path/" -mindepth 1 -maxdepth 1 -iname "$part" -print -quit 2>/dev/null)
            path=${match:-$path/$part}
        fi
    done
    printf '%s\n' "$path"
}
