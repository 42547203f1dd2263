#!/bin/bash
# The backup pages and their dialog under Wine, driven with real input: a backup of real
# folders in the prefix (Documents with a read-only sub-folder, a hidden file, a path deeper
# than 260 characters and a name outside code page 936), the record file bakt.ini, the
# status lines, a restore, the wizard's step, and the confirmation dialog in both modes with
# the system's file-open dialog. Screenshots go to the artefact folder.
# Runs in the prefix of the caller (test-windows.sh) or, started on its own, in a fresh one.
# Usage: scripts/test-backup-wine.sh BUILD_DIR ARTEFACT_DIR
set -uo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR ARTEFACT_DIR" >&2
    exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)" || exit 2
mkdir -p "$2" && artefacts="$(cd "$2" && pwd)" || exit 2
# The program with the stand-ins, whose test switches work inside Wine; it runs as qingwei.exe.
exe="$build/src/platform/win32/qingwei_standins.exe"
# shellcheck source=wine-lib.sh
source "$here/wine-lib.sh"
: "${QW_WINDOW_TIMEOUT:=90}"
: "${QW_STEP_TIMEOUT:=20}"
: "${QW_COPY_TIMEOUT:=180}"
readonly kTestDir='C:\qwbak'

# shellcheck source=check-lib.sh
source "$here/check-lib.sh"
started=$SECONDS
finish() {
    echo "backup tests: $((SECONDS - started))s, $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit $?
}
[ -f "$exe" ] || { echo "FAIL: $exe is missing" >&2; exit 1; }
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
    qw_wine_start || { echo "FAIL: Wine prefix and display could not be set up"; exit 1; }
    qw_isolate_drives
fi

test_dir="$(qw_unix_path "$kTestDir")"
rm -rf "$test_dir" && mkdir -p "$test_dir/report"
cp "$exe" "$test_dir/qingwei.exe"
echo "not a real image" >"$test_dir/test.gho"
report="$test_dir/report/ui-state.txt"
cd "$test_dir" || exit 1

# The user's Documents as the registry names it. Wine may link it to the home folder of
# this machine's user; the test puts a folder of the prefix's own in its place.
docs_win="$("$QW_WINE_TOOL" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' \
    /v Personal 2>/dev/null | tr -d '\r' | sed -n 's/^ *Personal *REG_SZ *//p')"
check "the registry names the Documents folder" test -n "$docs_win"
docs="$(qw_unix_path "$docs_win")"
[ -L "$docs" ] && rm -f "$docs"
rm -rf "$docs" && mkdir -p "$docs"
echo alpha >"$docs/a.txt"
mkdir -p "$docs/ro" && echo bravo >"$docs/ro/b.txt" && chmod 555 "$docs/ro"  # read-only folder
echo hidden >"$docs/.hidden.txt"                                                 # hidden, as Wine marks dot files
echo korean >"$docs/한국어 ☃.txt"
deep="deep"
while [ ${#deep} -lt 280 ]; do deep="$deep/a-rather-long-folder-name"; done
mkdir -p "$docs/$deep" && echo deep >"$docs/$deep/deep.txt"
mkdir -p "$docs/many" && for i in $(seq 1 400); do echo "$i" >"$docs/many/file-$i.txt"; done

has() { grep -qF -- "$1" "$report" 2>/dev/null; }
question() { xdotool search --name '^信息:$' 2>/dev/null | head -n1; }
wait_has() { qw_wait_for "${2:-$QW_STEP_TIMEOUT}" has "$1"; }
caption_of() { sed -n "s/^control $1 .* caption=//p" "$report" | head -n1; }
wx=0 wy=0
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; }
shot() { import -window root -crop "$4x$5+$2+$3" +repage "$artefacts/$1" 2>/dev/null; }
page_shot() { xdotool mousemove $((wx + 300)) $((wy + 8)); sleep 0.5; shot "$1" "$wx" "$wy" 800 550; }

# Starts LOADER EXE with its output in LOG, checks (as LABEL) that its main window comes up and
# reads where it lies.
start_program() {
    local label=$1 loader=$2 exe=$3 log=$4
    QW_TEST_UI_DIR="$kTestDir\\report" timeout 900 "$loader" "$exe" >"$log" 2>&1 &
    program_pid=$!
    check "$label" qw_wait_for "$QW_WINDOW_TIMEOUT" has "window TForm1 visible=1 "
    read -r wx wy < <(sed -n 's/^window TForm1 .* at=\([-0-9]*\),\([-0-9]*\)$/\1 \2/p' "$report")
}
start_program "the main window is shown" wine "$kTestDir\\qingwei.exe" "$artefacts/backup-program.log"

# ---- the one-key page: backup ---------------------------------------------------------------
click 506 66
check "tab 2 shows the one-key page" wait_has "control TForm1.ScrollBox8 visible=1 "
path_shown() { [ -n "$(caption_of TForm1.Label61)" ]; }
check "the activation filled the backup path" qw_wait_for "$QW_STEP_TIMEOUT" path_shown
data_bak_win="$(caption_of TForm1.Label61)"
data_bak="$(qw_unix_path "$data_bak_win")"
check "My Documents is never backed up yet" has "control TForm1.Label49 visible=1 enabled=1 at=104,146,225,12 picture= caption=备份状态：从未备份"
click 371 249
check "the My Documents toggle turns on" wait_has "control TForm1.Image79 visible=1 "
click 98 480
if wait_has "control TForm1.Image82 visible=1 " 30; then
    shot ui-onekey-busy.png "$wx" "$wy" 800 550
    check "the busy look hides both buttons" has "control TForm1.Label59 visible=0 "
else
    check "the busy look appears" false
fi
check "the backup ends" wait_has "control TForm1.Label48 visible=1 " "$QW_COPY_TIMEOUT"
page_shot ui-onekey-done.png
mydocs="$data_bak/我的文档"
for f in a.txt ro/b.txt .hidden.txt "한국어 ☃.txt" "$deep/deep.txt" many/file-400.txt; do
    check "backed up: ${f:0:40}" test -f "$mydocs/$f"
done
record="$data_bak/bakt.ini"
check "bakt.ini holds [W] with the stamp, [S] and [D] in CR LF lines" \
    grep -qzP '\A\[W\]\r\nd=\d{4}/\d\d/\d\d  \d\d:\d\d\r\n\[S\]\r\n\[D\]\r\n\z' "$record"
stamp="$(sed -n '2s/^d=\(.*\)\r$/\1/p' "$record")"
check "the status line shows the stamp" wait_has "control TForm1.Label49 visible=1 enabled=1 at=104,146,225,12 picture= caption=上一次备份时间：$stamp"

# ---- the one-key page: restore ---------------------------------------------------------------
rm "$docs/a.txt"
chmod 755 "$docs/ro"  # the restore writes into it, and only root may write into a read-only folder
echo only-here >"$docs/new.txt"
click 330 480
# Ended: its status line has said it restores and is hidden again, and the buttons are back
# (the report from before the click shows the buttons too, so they alone say nothing).
restore_ended() {
    grep -qF "control TForm1.Label57 visible=0 enabled=1 at=32,309,345,12 picture= caption=正在还原“我的文档”，请稍候......" "$report" &&
        has "control TForm1.Label59 visible=1 "
}
check "the restore ends" qw_wait_for "$QW_COPY_TIMEOUT" restore_ended
check "the restore brings a.txt back" qw_wait_for "$QW_STEP_TIMEOUT" test -f "$docs/a.txt"
check "the restore keeps a file that only the folder has" test -f "$docs/new.txt"

# ---- a restart attempt during a copy ---------------------------------------------------------
# The system backup's button, which would confirm, stage and restart, is pressed while a
# personal backup of a folder big enough to take a while runs: it is refused with a text, no
# dialog appears, nothing is staged, and the copy goes on to its end.
: "${QW_BUSY_FILES:=3000}"
mkdir -p "$docs/bulk" && (cd "$docs/bulk" && seq -f 'bulk-%g.txt' 1 "$QW_BUSY_FILES" | xargs touch)
busy_text='caption=提示：正在备份或还原个人资料，请等其完成后再试！'
click 98 480
if wait_has "control TForm1.Image82 visible=1 " 30; then
    click 490 480
    check "the system backup is refused while the copy runs" wait_has "$busy_text"
    shot ui-onekey-refused-busy.png "$wx" "$wy" 800 550
    check "no confirmation dialog appears" bash -c '! grep -qF "window TForm4 visible=1 " "$1"' _ "$report"
else
    check "the busy look appears" false
fi
check "the copy ends" wait_has "control TForm1.Label48 visible=1 " "$QW_COPY_TIMEOUT"
check "the copy finished its folder" qw_wait_for "$QW_STEP_TIMEOUT" test -f "$mydocs/bulk/bulk-$QW_BUSY_FILES.txt"
[ -f "$mydocs/bulk/bulk-$QW_BUSY_FILES.txt" ] ||
    echo "  (copied $(find "$mydocs/bulk" -type f 2>/dev/null | wc -l) of $QW_BUSY_FILES; status: $(caption_of TForm1.Label57);" \
        "message box shown: $([ -n "$(question)" ] && echo yes || echo no))"
check "nothing restarts" has "restarts 0"
check "no dialog appeared after the copy" bash -c '! grep -qF "window TForm4 visible=1 " "$1"' _ "$report"
check "nothing is staged" bash -c '! ls "$1"/../qwstage*.txt >/dev/null 2>&1' _ "$data_bak"
rm -rf "$docs/bulk"

# ---- the wizard's step ----------------------------------------------------------------------------
# From the home page, as the wizard goes: the one-key page would lie above the step.
click 392 66
check "tab 1 shows the home page" wait_has "control TForm1.ScrollBox8 visible=0 "
printf '%s\n' "forward TForm1.ScrollBox3" >"$test_dir/report/command.part" &&
    mv "$test_dir/report/command.part" "$test_dir/report/command.txt"
check "the wizard's backup page is shown" wait_has "control TForm1.ScrollBox3 visible=1 "
click 387 233
check "the wizard's My Documents toggle turns on" wait_has "control TForm1.Image54 visible=1 "
page_shot ui-wizard-backup.png
click 395 469
if wait_has "control TForm1.ProgressBar1 visible=1 " 30; then
    shot ui-wizard-busy.png "$wx" "$wy" 800 550
fi
check "the wizard moves on to the catalogue page" wait_has "control TForm1.ScrollBox4 visible=1 " "$QW_COPY_TIMEOUT"
page_shot ui-wizard-done.png

# ---- the confirmation dialog ------------------------------------------------------------------------
click 506 66
check "back on the one-key page" wait_has "control TForm1.ScrollBox8 visible=1 "
dialog_at() { sed -n 's/^window TForm4 visible=1 .* at=\([-0-9]*\),\([-0-9]*\)$/\1 \2/p' "$report"; }
click 490 480
check "the backup button shows the dialog" wait_has "window TForm4 visible=1 "
read -r dx dy < <(dialog_at)
check "the dialog is centred on the main window" test "$dx,$dy" = "$((wx + 167)),$((wy + 135))"
check "backup mode without an image" has "caption=点击【立即备份】将会重启您的计算机进行备份！"
check "backup mode hides the browse button" has "control TForm4.Label2 visible=0 "
sleep 1 && shot ui-dialog-backup.png "$dx" "$dy" 465 280
xdotool mousemove $((dx + 314)) $((dy + 248)) click 1
check "cancel closes the dialog" wait_has "window TForm4 visible=0 "
check "cancel restarts nothing" has "restarts 0"

# ---- the confirmation dialog in restore mode, with the system's file-open dialog ----------------
# Where 32-bit Wine runs under qemu-i386, Wine's explorer-style file-open dialog builds its
# folder view for minutes or does not come up at all (a bare program that only calls
# GetOpenFileNameW shows the same): there these steps run with the program's 64-bit twin
# under 64-bit Wine, which runs natively.
question_shown() { [ -n "$(question)" ]; }
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
close_program() {  # clicks the close button and answers Yes
    click 776 12
    if qw_wait_for "$QW_STEP_TIMEOUT" question_shown; then
        eval "$(xdotool getwindowgeometry --shell "$(question)" | grep -E '^(X|Y|WIDTH)=')"
        xdotool mousemove $((X + WIDTH / 2)) $((Y + 8)) key y
    fi
}
loader=wine
if [ "$QW_WINE_EMULATED" = 1 ]; then
    twin="${QW_WIN64_BUILD:-}/src/platform/win32/qingwei_standins.exe"
    if [ -f "$twin" ] && [ -n "$QW_WINE64" ] && grep -qs '^#arch=win64' "$WINEPREFIX/system.reg"; then
        echo "restore dialog: the 64-bit twin under 64-bit Wine ($twin; 32-bit Wine runs under qemu-i386 on this machine)"
        close_program
        check "the 32-bit program ends before the twin starts" qw_wait_for 60 program_ended
        mkdir -p "$test_dir/x64" && cp "$twin" "$test_dir/x64/qingwei.exe"
        loader="$QW_WINE64"
        rm -f "$report"
        start_program "the twin's main window is shown" "$loader" "$kTestDir\\x64\\qingwei.exe" \
            "$artefacts/backup-program64.log"
        click 506 66
        check "the twin shows the one-key page" wait_has "control TForm1.ScrollBox8 visible=1 "
    else
        check "the restore dialog's steps have the 64-bit twin (QW_WIN64_BUILD=${QW_WIN64_BUILD:-unset}) and a 64-bit prefix" false
    fi
else
    echo "restore dialog: the 32-bit program under Wine, natively"
fi
click 706 480
check "the restore button shows the dialog" wait_has "window TForm4 visible=1 "
read -r dx dy < <(dialog_at)
check "restore mode shows the browse button" has "control TForm4.Label2 visible=1 "
check "restore mode moves the restore button over the backup button" has "control TForm4.Label9 visible=1 enabled=1 at=104,232,100,32"
sleep 1 && shot ui-dialog-restore.png "$dx" "$dy" 465 280
xdotool mousemove $((dx + 395)) $((dy + 89)) click 1
open_dialog() { xdotool search --onlyvisible --name '^(Open|打开)$' 2>/dev/null | head -n1; }
open_dialog_shown() { [ -n "$(open_dialog)" ]; }
open_dialog_gone() { ! open_dialog_shown; }
: "${QW_DIALOG_TIMEOUT:=180}"  # the shell dialog builds its folder view first
if qw_wait_for "$QW_DIALOG_TIMEOUT" open_dialog_shown; then
    check "the browse button opens the system's file-open dialog" true
    # The dialog may show before its name field takes keys: the path is typed again, over
    # what is there, until the dialog closes.
    for attempt in 1 2 3; do
        box="$(open_dialog)"
        [ -z "$box" ] && break
        eval "$(xdotool getwindowgeometry --shell "$box" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
        xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
        [ "$attempt" = 1 ] && shot ui-dialog-browse.png "$X" "$Y" "$WIDTH" "$HEIGHT"
        xdotool key --repeat 40 BackSpace
        xdotool type --delay 60 "$kTestDir\\test.gho"
        xdotool key Return
        qw_wait_for 10 open_dialog_gone && break
    done
    check "the chosen file is in the dialog's path field" wait_has "control TForm4.Edit1 visible=1 enabled=0 at=40,80,321,20 picture= caption=$kTestDir\\test.gho"
    xdotool mousemove $((dx + 154)) $((dy + 248)) click 1
    check "the restore button closes the dialog" wait_has "window TForm4 visible=0 "
    check "the chosen image is handed to the staging" wait_has "restore-image $kTestDir\\test.gho"
    # The program carries stand-in payloads and refuses to stage them on a real PC: the page
    # keeps the refusal in view and does not restart.
    check "a refused staging keeps its text in view" wait_has "control TForm1.Label70 visible=1 enabled=1 at=424,325,337,12 picture= caption=错误："
    check "a refused staging does not restart" has "restarts 0"
    check "the buttons come back" has "control TForm1.Label68 visible=1 "
    page_shot ui-onekey-refused.png
    # Closed as a person closes it, so no copy stays behind for the scripts that follow.
    close_program
else
    check "the browse button opens the system's file-open dialog" false
    # A program held by the system's dialog is ended by the system's task killer, else the
    # prefix's server ends every program in it and starts again for the scripts that follow.
    timeout 120 "$loader" taskkill /f /im qingwei.exe >/dev/null 2>&1
    if ! qw_wait_for 30 program_ended; then
        timeout 30 wineserver -k >/dev/null 2>&1
        timeout 30 wineserver -w >/dev/null 2>&1
        wineserver -p
    fi
fi
check "the program ends" qw_wait_for 60 program_ended
program_ended || kill "$program_pid" 2>/dev/null

# ---- a full disk on a small work drive ----------------------------------------------------------
# D: becomes a 2 MiB file system of its own holding an earlier backup of one big file. The new
# backup cannot fit: it stops with its report, gives the group no fresh stamp, and the earlier
# copy of the big file is still whole (each file is copied beside its target and renamed over
# it only when complete).
small="$(mktemp -d "${TMPDIR:-/tmp}/qw-small-d.XXXXXX")"
if mount -t tmpfs -o size=2m tmpfs "$small" 2>/dev/null; then
    earlier="$small/QWGhost/资料备份/我的文档"
    mkdir -p "$earlier" "$small/QWGhost/System" "$small/QWGhost/SystemBak"
    head -c 1048576 /dev/zero | tr '\0' e >"$earlier/big.bin"
    earlier_sum="$(sha256sum <"$earlier/big.bin")"
    head -c 1572864 /dev/urandom >"$docs/big.bin"
    d_link="$(readlink "$WINEPREFIX/dosdevices/d:")"
    ln -sfn "$small" "$WINEPREFIX/dosdevices/d:"
    rm -f "$report"
    start_program "full disk: the main window is shown" wine "$kTestDir\\qingwei.exe" \
        "$artefacts/backup-full-program.log"
    click 506 66
    check "full disk: the work folders are on the small drive" wait_has "caption=D:\\QWGhost\\资料备份"
    click 371 249
    check "full disk: the My Documents toggle turns on" wait_has "control TForm1.Image79 visible=1 "
    click 98 480
    check "full disk: the backup ends with its report" qw_wait_for "$QW_COPY_TIMEOUT" question_shown
    box="$(question)"
    if [ -n "$box" ]; then
        eval "$(xdotool getwindowgeometry --shell "$box" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
        xdotool mousemove $((X + WIDTH / 2)) $((Y + 8))
        sleep 0.5 && shot ui-onekey-disk-full.png "$X" "$Y" "$WIDTH" "$HEIGHT"
        xdotool key Return
    fi
    check "full disk: the status line says the backup did not finish" wait_has "control TForm1.Label49 visible=1 enabled=1 at=104,146,225,12 picture= caption=备份状态：上次备份没有完成"
    check "full disk: no fresh stamp for My Documents" bash -c '! grep -qa "^d=" "$1"' _ "$small/QWGhost/资料备份/bakt.ini"
    check "full disk: the earlier copy of the big file is whole" test "$(sha256sum <"$earlier/big.bin")" = "$earlier_sum"
    check "full disk: no half copy is left" bash -c '[ -z "$(find "$1" -iname "*.qwcopy")" ]' _ "$small"
    page_shot ui-onekey-after-disk-full.png
    close_program
    check "full disk: the program ends" qw_wait_for 60 program_ended
    program_ended || kill "$program_pid" 2>/dev/null
    ln -sfn "$d_link" "$WINEPREFIX/dosdevices/d:"
    rm -f "$docs/big.bin"
    umount "$small"
else
    check "a 2 MiB file system can be mounted for the small drive (needs root)" false
fi
rmdir "$small" 2>/dev/null
finish
