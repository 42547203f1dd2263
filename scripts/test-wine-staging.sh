#!/bin/bash
# The reinstall staging on the real Win32 platform under Wine (tests/e2e/stage_win.cpp):
#   - without the test switch, a build carrying stand-ins refuses and runs no tool;
#   - with --stand-in-test-mode it stages on C: for an image on D:, and afterwards
#     the job file is byte-exact, the payloads are the embedded ones, and the editor and
#     MBR tool stand-ins were run with exactly the command lines of the BCD way (Wine
#     reports Windows 6.1), in order, and were gone from TEMP after their runs, as the editor is
#     after the cancel's;
#   - --cancel then takes the staging back on the same platform: the store without the entry,
#     no staged file, copy or record left, and a second cancel finds nothing pending.
# Runs in the prefix of the caller (test-windows.sh exports WINEPREFIX and DISPLAY and has
# set up drives C: and D:) or, started on its own, in a fresh prefix of its own.
# Usage: scripts/test-wine-staging.sh BUILD_DIR ARTEFACT_DIR
set -uo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR ARTEFACT_DIR" >&2
    exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)" || exit 2
mkdir -p "$2" && artefacts="$(cd "$2" && pwd)" || exit 2
exe="$build/tests/e2e/qw_stage_win.exe"
# shellcheck source=wine-lib.sh
source "$here/wine-lib.sh"
: "${QW_PROGRAM_TIMEOUT:=300}"

readonly kTitle="青苇一键重装系统"
readonly kEntry="{B3CA8E0F-B903-4D4D-BB12-69359F196E93}"
readonly kStandInRefusal="错误：本程序携带的是测试用替身引导文件，不能在真实电脑上安装！"
readonly kTestDir='C:\qwstage'

# shellcheck source=check-lib.sh
source "$here/check-lib.sh"
finish() {
    echo "staging tests: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit $?
}

[ -f "$exe" ] || { echo "FAIL: $exe is missing; build with BUILD_TESTING on" >&2; exit 1; }

# The test programs that stage carry every payload, in Chinese (Simplified), and the stand-in
# marker; the shipped qingwei.exe carries none of them (scripts/test-windows.sh checks it).
for program in "$build/src/platform/win32/qingwei_standins.exe" "$exe"; do
    resources="$(i686-w64-mingw32-windres -i "$program" -O rc 2>/dev/null | grep -av '^  0x')"
    for key in PLD/IMA PLD/LDR PLD/MBR NT5/IMA NT5/LDR NT6/MBR NT6/EDI MBR/MB QINGWEI/STANDINS; do
        check "$(basename "$program") carries $key" \
            bash -c 'awk -v want="\"${2#*/}\" \"${2%/*}\"" "/^LANGUAGE/ {lang = \$0} index(\$0, want) == 1 {print lang; exit}" <<<"$1" |
                     grep -q "LANGUAGE 4, 2"' _ "$resources" "$key"
    done
done
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
    qw_wine_start || { echo "FAIL: Wine prefix and display could not be set up"; exit 1; }
    qw_isolate_drives
fi

test_dir="$(qw_unix_path "$kTestDir")"
c_root="$(qw_unix_path 'C:\')"
mkdir -p "$test_dir"
cp "$exe" "$test_dir/"
staged_files=(Ghost.ba_ Novari.ima nvldr nvldr.mbr)
clean_c() {
    local f
    for f in "${staged_files[@]}"; do rm -f "$c_root/$f"; done
    rm -rf "$c_root/Boot"
}
tool_logs() { find "$WINEPREFIX/drive_c/users" -iname qw-standin-tools.log 2>/dev/null; }
run_stage() {  # run_stage OUTPUT ARGS...
    local out=$1; shift
    timeout "$QW_PROGRAM_TIMEOUT" wine "$kTestDir\\qw_stage_win.exe" "$@" >"$out" 2>&1
}
field() { sed -n "s/^$2: //p" "$1" | tr -d '\r'; }

# ---- without the test switch: refused, nothing run -----------------------------------------
clean_c
tool_logs | xargs -r rm -f
run_stage "$artefacts/stage-refused.log"
check "without the switch the staging refuses" same "$(field "$artefacts/stage-refused.log" staged)" 0
check "the refusal names the stand-ins" same "$(field "$artefacts/stage-refused.log" status)" "$kStandInRefusal"
check "the refusal runs no tool" same "$(tool_logs)" ""
check "the refusal writes no job file" test ! -e "$c_root/Ghost.ba_"

# A file left under a tool's name in TEMP must be replaced by the tool and be gone after the
# tool's run: a check for absence alone passes as well for a path that never held the tool.
temp="$(field "$artefacts/stage-refused.log" temp)"
temp_dir="$(qw_unix_path "$temp")"
check "TEMP is set and is a folder" test -n "$temp" -a -d "$temp_dir"
plant() {  # plant TOOL...
    local t
    for t in "$@"; do printf 'not the tool\r\n' >"$temp_dir/$t"; done
}
plant BCDEdit.exe DSPT.EXE

# A PC of the BCD family has its boot manager's store on the boot manager's partition (here
# C:, partition 1): the stand-in editor makes its fresh store there, as the PC has it.
cp "$build/tools/standins/qw_bcdedit_standin.exe" "$test_dir/"
timeout "$QW_PROGRAM_TIMEOUT" wine "$kTestDir\\qw_bcdedit_standin.exe" /enum >/dev/null 2>&1
check "the PC has its boot manager's store" test -f "$c_root/Boot/BCD"
tool_logs | xargs -r rm -f

# ---- stand-in test mode: staged -----------------------------------------------------------
run_stage "$artefacts/stage.log" --stand-in-test-mode
stage_rc=$?
out="$artefacts/stage.log"
sed 's/^/  /' "$out"
check "qw_stage_win exits with 0" same "$stage_rc" 0
check "stand-ins carried, test mode on" same "$(field "$out" "stand-ins carried")" "1, test mode: 1"
check "staged" same "$(field "$out" staged)" 1
check "StageFailed stays 0" same "$(field "$out" "stage failed")" 0
check "no status text" same "$(field "$out" status)" ""

job="$(qw_unix_path 'C:\Ghost.ba_')"
# The job names both partitions by the stated disk's signature and their offsets (C: at 1 MiB,
# D: at 40 GiB) and the image by its SHA-256, as the boot-time tool checks them.
image_digest=$(sha256sum "$(qw_unix_path 'D:\QWGhost\System\stage-test.gho')" | cut -d' ' -f1)
printf '%s\r\n' \
    "Ghost.exe -nousb -clone,mode=pload,src=\"1:2\\QWGhost\\System\\stage-test.gho:1\",dst=1:1 -fro -crcignore -sure -rb -fx -afile=\"GHOSTERR.TXT\" -qwsrc=mbr:51570001@42949672960 -qwdst=mbr:51570001@1048576 -qwimage=sha256:$image_digest" \
    'restart' >"$artefacts/expected-Ghost.ba_"
check "job file C:\\Ghost.ba_ is byte-exact" cmp "$job" "$artefacts/expected-Ghost.ba_"
for pair in Novari.ima:NT5/IMA nvldr:NT5/LDR nvldr.mbr:NT6/MBR; do
    check "C:\\${pair%%:*} holds the embedded ${pair#*:}" cmp -s "$c_root/${pair%%:*}" "$build/payloads-stand-ins/${pair#*:}"
done
check "the store copy C:\\Boot\\BCD_ exists" test -f "$c_root/Boot/BCD_"
check "the store names the entry as default" \
    bash -c 'grep -q "$1" "$2" && grep -q "$3" "$2"' _ "$kEntry" "$c_root/Boot/BCD" "$kTitle"

# What the staging left is the administrators' alone, as the Wine server keeps the lists.
admin_only="protected owner S-1-5-32-544
allow S-1-5-18 0x1f01ff
allow S-1-5-32-544 0x1f01ff"
for f in "${staged_files[@]}" Boot/BCD_; do
    check "C:\\${f//\//\\} carries only SYSTEM and Administrators, protected" \
        same "$(python3 "$here/wine-sd.py" "$c_root/$f")" "$admin_only"
done
for f in qwstage.txt qwstage.key qwstage1.bcd; do
    check "D:\\QWGhost\\$f carries only SYSTEM and Administrators, protected" \
        same "$(python3 "$here/wine-sd.py" "$(qw_unix_path "D:\\QWGhost\\$f")")" "$admin_only"
done

check "the staging saw the same TEMP" same "$(field "$out" temp)" "$temp"
editor="\"$temp\\BCDEdit.exe\""
mbr_tool="\"$temp\\DSPT.EXE\""
expected_lines="bcdedit: $editor /export \"$temp\\qwbcd.tmp\"
bcdedit: $editor /create $kEntry /d \"$kTitle\" /application bootsector
bcdedit: $editor /set $kEntry path \\nvldr.mbr
bcdedit: $editor /displayorder $kEntry /addlast
bcdedit: $editor /timeout 3
bcdedit: $editor /set $kEntry device partition=\\Device\\HarddiskVolume1
bcdedit: $editor /default $kEntry
bcdedit: $editor /export \"$temp\\qwstore.tmp\"
dspt: $mbr_tool 0 /mbr /noback /y"
log="$(tool_logs | head -n1)"
cp "$log" "$artefacts/qw-standin-tools.log" 2>/dev/null
# The last export is the store as staged, kept (as a hash) for the cancel to compare with.
check "the editor and MBR tool ran with exactly these command lines, in order" \
    same "$(tr -d '\r' <"$log" 2>/dev/null)" "$expected_lines"
check "the editor in TEMP is deleted after its runs" test ! -e "$temp_dir/BCDEdit.exe"
check "the MBR tool in TEMP is deleted after its run" test ! -e "$temp_dir/DSPT.EXE"

# ---- the cancel on the Win32 platform ---------------------------------------------------
record="$(qw_unix_path 'D:\QWGhost\qwstage.txt')"
check "the staging left its record" test -f "$record"
cp "$record" "$artefacts/qwstage.txt" 2>/dev/null
plant BCDEdit.exe
timeout "$QW_PROGRAM_TIMEOUT" wine "$kTestDir\\qw_stage_win.exe" --cancel >"$artefacts/cancel.log" 2>&1
check "the cancel exits with 0" same "$?" 0
check "the editor in TEMP is deleted after the cancel's runs" test ! -e "$temp_dir/BCDEdit.exe"
check "the cancel says it cancelled" same "$(field "$artefacts/cancel.log" cancel)" "cancelled"
for f in "${staged_files[@]}"; do check "the cancel removed C:\\$f" test ! -e "$c_root/$f"; done
check "the cancel removed the store copy" test ! -e "$c_root/Boot/BCD_"
check "the store no longer holds the entry" bash -c '! grep -q "$1" "$2"' _ "$kEntry" "$c_root/Boot/BCD"
check "the record and its copies are gone" \
    bash -c '! ls "$1" 2>/dev/null | grep -qi "^qwstage"' _ "$(qw_unix_path 'D:\QWGhost')"
check "the cancel imported the export and asked for the entry" \
    bash -c 'tr -d "\r" <"$1" | grep -q " /import " && tr -d "\r" <"$1" | grep -q " /enum $2"' _ "$log" "$kEntry"
timeout "$QW_PROGRAM_TIMEOUT" wine "$kTestDir\\qw_stage_win.exe" --cancel >"$artefacts/cancel-again.log" 2>&1
check "a second cancel finds nothing pending" same "$(field "$artefacts/cancel-again.log" cancel)" "nothing pending"

# Other tests in a shared prefix start from a clean C:.
clean_c
finish
