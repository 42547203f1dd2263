#!/bin/bash
# Windows-side tests under Wine, in one fresh prefix:
#   (a) the platform contract suite against the real Win32 platform, and the JPEG decoder
#       on the cross-built libjpeg-turbo and the catalogue signature on the cross-built
#       libsodium (qw_jpeg_win.exe),
#   (b) qingwei.exe end to end: window, working folders, desktop shortcut, version label,
#       a screenshot, closing by its close button and the close question,
#   (c) the program file: 32-bit GUI PE, manifest and version resource, the real payloads
#       packed (no stand-in, no carried editor), no debug sections,
#   (d) the reinstall staging (scripts/test-wine-staging.sh),
#   (e) the windows driven with real input (scripts/test-ui-wine.sh),
#   (f) the download engine unpacked, verified, bound and downloading (scripts/test-wine-engine.sh),
#   (g) the backup pages and their dialog (scripts/test-backup-wine.sh),
#   (h) the shipped program (no stand-in marker) ignoring the test switches,
#   (i) the MBR tool DSPT.EXE's refusals (tests/boot/dspt_wine_test.sh),
#   (j) the wizard's whole road against a local catalogue server (scripts/test-wine-walk.sh).
# Where 32-bit Wine runs under qemu-i386, the network steps of (f) and (j) run the 64-bit
# twin of their programs from QW_WIN64_BUILD (scripts/test.sh builds it there).
# The tests that use the switches run qingwei_standins.exe, the same program carrying the
# stand-ins, under the name qingwei.exe.
# Usage: scripts/test-windows.sh BUILD_DIR ARTEFACT_DIR
set -uo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR ARTEFACT_DIR" >&2
    exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$(cd "$1" && pwd)" || exit 2
mkdir -p "$2" && artefacts="$(cd "$2" && pwd)" || exit 2
bin="$build/src/platform/win32"
# shellcheck source=wine-lib.sh
source "$here/wine-lib.sh"

readonly kTitle="青苇一键重装系统"
readonly kVersionLabel="程序版本：2.1.1.1001"
readonly kAppDir='C:\qingwei'
readonly kTestDir='C:\qwtest'
: "${QW_WINDOW_TIMEOUT:=90}"
: "${QW_PROGRAM_TIMEOUT:=300}"
: "${QW_TEST_TIMEOUT:=90}"

# shellcheck source=check-lib.sh
source "$here/check-lib.sh"
finish() {
    echo "windows tests: $((SECONDS - started))s"
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit $?
}

started=$SECONDS
for exe in qingwei.exe qingwei_standins.exe qw_contract_win.exe qw_jpeg_win.exe qw_linkcheck.exe; do
    [ -f "$bin/$exe" ] || { echo "FAIL: $bin/$exe is missing; build with BUILD_TESTING on" >&2; exit 1; }
done

# ---- (c) the program file, before any Wine time is spent --------------------------------
pe_resources="$(i686-w64-mingw32-windres -i "$bin/qingwei.exe" -O rc 2>/dev/null | grep -av '^  0x')"
server_base="$(sed -n 's/^QW_SERVER_BASE:[A-Z]*=//p' "$build/CMakeCache.txt")"
check "PE is a 32-bit GUI program for Intel 80386" \
    grep -q 'PE32 executable (GUI) Intel 80386' <<<"$(file -b "$bin/qingwei.exe")"
check "exactly one manifest resource (type 24, id 1)" \
    same "$(grep -c '^1 24 /\* RT_MANIFEST \*/' <<<"$pe_resources")" 1
check "manifest requests requireAdministrator" grep -aq 'level="requireAdministrator"' "$bin/qingwei.exe"
check "manifest declares no supportedOS list" bash -c '! grep -aq supportedOS "$1"' _ "$bin/qingwei.exe"
check "fixed file version 2.1.1.1001" \
    grep -q 'FILEVERSION 2, 1, 1, 1001' <<<"$pe_resources"
check "fixed product version 1.0.0.0" grep -q 'PRODUCTVERSION 1, 0, 0, 0' <<<"$pe_resources"
check "string block 080403A8 with translation 0x804, 936" \
    bash -c 'grep -q "BLOCK \"080403A8\"" <<<"$1" && grep -q "VALUE \"Translation\", 0x804, 936" <<<"$1"' _ "$pe_resources"
# 青苇一键重装系统 as the UTF-16 code units windres prints.
check "FileDescription is 青苇一键重装系统 in UTF-16" \
    grep -qF 'VALUE "FileDescription", L"\x9752\x82c7\x4e00\x952e\x91cd\x88c5\x7cfb\x7edf"' <<<"$pe_resources"
check "FileVersion, ProductVersion and CompanyName strings" bash -c '
    grep -qF "VALUE \"FileVersion\", \"2.1.1.1001\"" <<<"$1" &&
    grep -qF "VALUE \"ProductVersion\", \"1.0.0.0\"" <<<"$1" &&
    grep -qF "VALUE \"CompanyName\", \"$2\"" <<<"$1"' _ "$pe_resources" "$server_base"
# The payloads as shipped: the images as one shared compressed image and a record per set,
# the other payloads whole, the system's own editor instead of a carried one.
carries() {  # carries TYPE NAME: the resource is there, in Chinese (Simplified)
    awk -v want="\"$2\" \"$1\"" '/^LANGUAGE/ {lang = $0} index($0, want) == 1 {print lang; exit}' <<<"$pe_resources" |
        grep -q "LANGUAGE 4, 2"
}
for key in QINGWEI/IMAGES NT5/IMA_DIF PLD/IMA_DIF NT5/LDR PLD/LDR NT6/MBR PLD/MBR MBR/MB; do
    check "qingwei.exe carries $key" carries "${key%/*}" "${key#*/}"
done
for key in NT5/IMA PLD/IMA NT6/EDI QINGWEI/STANDINS; do
    check "qingwei.exe does not carry $key" bash -c '! grep -q "^\"$2\" \"$1\"" <<<"$3"' \
        _ "${key%/*}" "${key#*/}" "$pe_resources"
done
check "qingwei.exe has no debug sections" \
    bash -c '! i686-w64-mingw32-objdump -h "$1" | grep -q "\.debug\|\.stab"' _ "$bin/qingwei.exe"

# ---- Wine: one prefix for everything below ----------------------------------------------
if ! qw_wine_start; then
    echo "FAIL: Wine prefix and display could not be set up"
    failed=$((failed + 1))
    finish
fi
echo "wine prefix ready after $((SECONDS - started))s"
qw_isolate_drives
app_dir="$(qw_unix_path "$kAppDir")"
test_dir="$(qw_unix_path "$kTestDir")"
mkdir -p "$app_dir" "$test_dir"
cp "$bin/qingwei_standins.exe" "$app_dir/qingwei.exe"
cp "$bin/qw_contract_win.exe" "$bin/qw_jpeg_win.exe" "$bin/qw_linkcheck.exe" "$app_dir/"
# Wine starts programs in the current folder's Windows form; give it one that has one.
cd "$app_dir" || exit 1

# ---- (a) the contract suite ---------------------------------------------------------------
# regedit wants UTF-16 with a byte-order mark; the fixture is kept as UTF-8.
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$root/tests/platform/contract_fixture.reg"; } \
    >"$test_dir/contract_fixture.reg"
check "contract fixture imported into the registry" \
    timeout 120 "$QW_WINE_TOOL" regedit /S "$kTestDir\\contract_fixture.reg"
mkdir -p "$test_dir/contract"
run_contract() {  # run_contract SECONDS REPORT_NAME FILTER
    QW_CONTRACT_VAR="青苇 contract" timeout "$1" wine "$kAppDir\\qw_contract_win.exe" \
        "--gtest_filter=$3" "--gtest_output=xml:$kTestDir\\contract\\$2.xml" >>"$artefacts/contract.log" 2>&1
}
: >"$artefacts/contract.log"
if [ "$QW_WINE_EMULATED" = 1 ]; then
    # Under qemu-i386 a long Wine process with several threads crashes or hangs now and
    # then; one short process per test keeps the results about the platform.
    tests="$(timeout "$QW_PROGRAM_TIMEOUT" wine "$kAppDir\\qw_contract_win.exe" --gtest_list_tests 2>/dev/null |
        tr -d '\r' | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }')"
    check "contract suite lists its tests" test -n "$tests"
    for name in $tests; do
        check "contract $name" run_contract "$QW_TEST_TIMEOUT" "$name" "$name"
    done
else
    check "contract suite on the Win32 platform" run_contract "$QW_PROGRAM_TIMEOUT" contract '*'
fi
grep -E '^\[  FAILED  \]|Failure$' "$artefacts/contract.log" | sed 's/^/  /'
rm -rf "$artefacts/contract"
cp -r "$test_dir/contract" "$artefacts/contract"
# One process, one thread: no qemu-i386 trouble to split it for.
check "JPEG decoder and catalogue signatures on the cross-built libjpeg-turbo and libsodium" bash -c \
    'timeout "$1" wine "$2\\qw_jpeg_win.exe" "--gtest_output=xml:$3\\jpeg.xml" >"$4" 2>&1' \
    _ "$QW_PROGRAM_TIMEOUT" "$kAppDir" "$kTestDir" "$artefacts/jpeg.log"
grep -E '^\[  FAILED  \]|Failure$' "$artefacts/jpeg.log" | sed 's/^/  /'
[ -f "$test_dir/jpeg.xml" ] && cp "$test_dir/jpeg.xml" "$artefacts/jpeg-tests.xml"

# ---- (b) end to end -----------------------------------------------------------------------
state_file="$test_dir/state.txt"
QW_TEST_STATE_FILE="$kTestDir\\state.txt" timeout "$QW_PROGRAM_TIMEOUT" wine "$kAppDir\\qingwei.exe" \
    >"$artefacts/qingwei.log" 2>&1 &
program_pid=$!

window=""
find_window() { window="$(xdotool search --name "^${kTitle}\$" 2>/dev/null | head -n1)"; [ -n "$window" ]; }
state_written() { [ -s "$state_file" ]; }
check "main window titled $kTitle appears" qw_wait_for "$QW_WINDOW_TIMEOUT" find_window
check "start-up writes the state report" qw_wait_for "$QW_WINDOW_TIMEOUT" state_written

state() { sed -n "s/^$1=//p" "$state_file" | tr -d '\r'; }
common_desktop="$("$QW_WINE_TOOL" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' \
    /v 'Common Desktop' 2>/dev/null | sed -n 's/.*REG_SZ[[:space:]]*//p' | tr -d '\r')"

# C: holds Windows and D: has the same free space (one file system), so D: is the work drive.
check "WorkDir is D:\\QWGhost" same "$(state WorkDir)" 'D:\QWGhost'
check "SystemBakImage lies in SystemBakDir" same "$(state SystemBakImage)" "$(state SystemBakDir)\\QWOSBAK.GHO"
for name in WorkDir SystemDir SystemBakDir DataBakDir; do
    check "$name $(state "$name") exists" test -d "$(qw_unix_path "$(state "$name")")"
done
check "DataBakDir is the work folder's 资料备份" same "$(state DataBakDir)" "$(state WorkDir)\\资料备份"
check "version label" same "$(state VersionLabel)" "$kVersionLabel"
check "all-users desktop read from the prefix's registry" test -n "$common_desktop"
shortcut="$(state ShortcutFile)"
check "shortcut named after the title on the all-users desktop" same "$shortcut" "$common_desktop\\$kTitle.lnk"
check "shortcut file exists" test -f "$(qw_unix_path "$shortcut")"
timeout "$QW_PROGRAM_TIMEOUT" wine "$kAppDir\\qw_linkcheck.exe" "$shortcut" "$kTestDir\\link.txt" \
    >>"$artefacts/qingwei.log" 2>&1
link() { sed -n "s/^$1=//p" "$test_dir/link.txt" 2>/dev/null | tr -d '\r'; }
check "shortcut target is the program" same "$(link target)" "$kAppDir\\qingwei.exe"
check "shortcut starts in the program's folder" same "$(link workingFolder)" "$kAppDir\\"
check "shortcut description is the title" same "$(link description)" "$kTitle"

geometry() { xdotool getwindowgeometry --shell "$window" 2>/dev/null | sed -n "s/^$1=//p"; }
if [ -n "$window" ]; then
    x=$(geometry X) y=$(geometry Y)
    check "window is 800x550" same "$(geometry WIDTH)x$(geometry HEIGHT)" 800x550
    check "window is centred on the 1024x768 screen" same "$x,$y" "112,109"
    # Painted once the header's green shows where the screen was black.
    header_painted() {
        import -window root "$artefacts/main-window.png" 2>/dev/null &&
            [ "$(convert "$artefacts/main-window.png" -format "%[fx:p{$((x + 400)),$((y + 10))}.g > 0.4]" info: 2>/dev/null)" = 1 ]
    }
    check "window painted; screenshot $artefacts/main-window.png" qw_wait_for 30 header_painted

    # Dragging the background moves the window.
    xdotool mousemove $((x + 400)) $((y + 300)) mousedown 1 mousemove $((x + 430)) $((y + 320)) \
        mousemove $((x + 460)) $((y + 340)) mouseup 1
    moved() { [ "$(geometry X),$(geometry Y)" = "$((x + 60)),$((y + 40))" ]; }
    check "dragging the background moves the window" qw_wait_for 10 moved
    x=$(geometry X) y=$(geometry Y)

    xdotool mousemove $((x + 800 - 20)) $((y + 14)) click 1
    # The close question; keys reach the window under the pointer, so point at the box.
    question() { xdotool search --name '^信息:$' 2>/dev/null | head -n1; }
    question_shown() { [ -n "$(question)" ]; }
    check "the close button asks the question" qw_wait_for 30 question_shown
    box="$(question)"
    [ -n "$box" ] && eval "$(xdotool getwindowgeometry --shell "$box" | grep -E '^(X|Y|WIDTH)=')" &&
        xdotool mousemove $((X + WIDTH / 2)) $((Y + 8)) key y
fi
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
check "the close button and Yes end the program" qw_wait_for 30 program_ended
program_ended || kill "$program_pid" 2>/dev/null

# ---- (h) the shipped program ignores the test switches -----------------------------------
# It carries no stand-in marker. Set to the test folders, neither variable may have any effect.
shipped="$app_dir/qingwei-shipped.exe"
check "the shipped program is copied into the prefix" cp "$bin/qingwei.exe" "$shipped"
mkdir -p "$test_dir/shipped"
QW_TEST_STATE_FILE="$kTestDir\\shipped\\state.txt" QW_TEST_UI_DIR="$kTestDir\\shipped" \
    timeout "$QW_PROGRAM_TIMEOUT" wine "$kAppDir\\qingwei-shipped.exe" >"$artefacts/qingwei-shipped.log" 2>&1 &
program_pid=$!
check "the shipped program's window appears" qw_wait_for "$QW_WINDOW_TIMEOUT" find_window
# The question comes from the running message loop. Under qemu-i386 a click in the first
# seconds after the window appears is sometimes lost (seen for the bigger shipped program,
# about two runs in three; a click a few seconds later always arrives): the close button is
# clicked again while no question has come, as a person would.
x=$(geometry X) y=$(geometry Y)
for attempt in 1 2 3; do
    [ -n "$x" ] && xdotool mousemove $((x + 800 - 20)) $((y + 14)) click 1
    qw_wait_for 10 question_shown && break
done
[ "$attempt" -gt 1 ] && echo "  (the question came after click $attempt)"
check "the shipped program asks the close question" question_shown
check "the shipped program ignores QW_TEST_STATE_FILE" test ! -e "$test_dir/shipped/state.txt"
check "the shipped program ignores QW_TEST_UI_DIR" test ! -e "$test_dir/shipped/ui-state.txt"
box="$(question)"
[ -n "$box" ] && eval "$(xdotool getwindowgeometry --shell "$box" | grep -E '^(X|Y|WIDTH)=')" &&
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 8)) key y
check "the shipped program ends" qw_wait_for 30 program_ended
program_ended || kill "$program_pid" 2>/dev/null

# ---- (e) the windows, driven with real input ---------------------------------------------
bash "$here/test-ui-wine.sh" "$build" "$artefacts"
check "windows, tabs, hover, tray and single instance (scripts/test-ui-wine.sh)" same "$?" 0

# ---- (g) the backup pages and their dialog -------------------------------------------------
bash "$here/test-backup-wine.sh" "$build" "$artefacts"
check "backup pages and dialog (scripts/test-backup-wine.sh)" same "$?" 0

# ---- (d) the reinstall staging with the stand-in payloads ---------------------------------
bash "$here/test-wine-staging.sh" "$build" "$artefacts"
check "reinstall staging on the Win32 platform (scripts/test-wine-staging.sh)" same "$?" 0

# ---- (f) the download engine ------------------------------------------------------------
bash "$here/test-wine-engine.sh" "$build" "$artefacts"
check "download engine under Wine (scripts/test-wine-engine.sh)" same "$?" 0

# ---- (j) the wizard's road ------------------------------------------------------------------
bash "$here/test-wine-walk.sh" "$build" "$artefacts"
check "the wizard's road, start to install page (scripts/test-wine-walk.sh)" same "$?" 0

# ---- (i) the MBR tool ---------------------------------------------------------------------
bash "$root/tests/boot/dspt_wine_test.sh" "$build"
check "MBR tool refusals (tests/boot/dspt_wine_test.sh)" same "$?" 0

finish
