#!/bin/bash
# The wizard's whole road under Wine, driven with real input (xdotool) against the local
# catalogue server (scripts/catalogue-server.sh), as a new user walks it:
#   start -> the checks, with the server failing: the error text and the retry button ->
#   the server mended, the retry: all checks pass -> the backup step with one toggle on, its
#   copy -> the catalogue with its pictures on screen -> a row's download button -> the
#   download's progress -> the image checked against the catalogue's SHA-256 and staged in
#   the stand-in test mode on the install page -> the cancel link takes the staging back.
# Wine gives no disk extents: the program maps C: and D: with the stated layout of the test
# switch QW_TEST_STATED_LAYOUT (docs/test-switches.md), as the staging test program does.
# Every step leaves a screenshot walk-NN-*.png in the artefact folder; the program's test
# report (QW_TEST_UI_DIR) and the screen back the checks.
# Where the kernel runs 32-bit programs the walk runs the product's 32-bit build. Where 32-bit
# Wine runs under qemu-i386 (its network clients crash there once a program has several
# threads), it runs the 64-bit twin of the same program under 64-bit Wine: the build folder
# QW_WIN64_BUILD (cmake/mingw-x86_64.cmake). It says which way it ran.
# Runs in the prefix of the caller (test-windows.sh) or, started on its own, in a fresh one.
# Usage: scripts/test-wine-walk.sh BUILD_DIR ARTEFACT_DIR
set -uo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 BUILD_DIR ARTEFACT_DIR" >&2
    exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)" || exit 2
mkdir -p "$2" && artefacts="$(cd "$2" && pwd)" || exit 2
# shellcheck source=wine-lib.sh
source "$here/wine-lib.sh"
: "${QW_WINDOW_TIMEOUT:=90}"
: "${QW_STEP_TIMEOUT:=30}"
: "${QW_NETWORK_TIMEOUT:=90}"
readonly kTestDir='C:\qwwalk'
readonly kQuestion="信息:"

# shellcheck source=check-lib.sh
source "$here/check-lib.sh"
started=$SECONDS
finish() {
    echo "walk: $((SECONDS - started))s, $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit $?
}

# ---- which program, under which Wine -------------------------------------------------------
loader=wine
if [ "$QW_WINE_EMULATED" = 1 ]; then
    twin="${QW_WIN64_BUILD:-}"
    if [ -z "$twin" ] || [ ! -f "$twin/src/platform/win32/qingwei_standins.exe" ] || [ -z "$QW_WINE64" ]; then
        echo "FAIL: 32-bit Wine runs under qemu-i386 here; the walk needs the 64-bit twin (QW_WIN64_BUILD=${twin:-unset})" \
            "and 64-bit Wine (${QW_WINE64:-missing})"
        exit 1
    fi
    build="$(cd "$twin" && pwd)"
    loader="$QW_WINE64"
    echo "walk: the 64-bit twin under 64-bit Wine ($build; 32-bit Wine runs under qemu-i386 on this machine)"
else
    echo "walk: the 32-bit program under Wine, natively ($build)"
fi
exe="$build/src/platform/win32/qingwei_standins.exe"
editor="$build/tools/standins/qw_bcdedit_standin.exe"
for f in "$exe" "$editor"; do [ -f "$f" ] || { echo "FAIL: $f is missing" >&2; exit 1; }; done

own_wine=0
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
    qw_wine_start || { echo "FAIL: Wine prefix and display could not be set up"; exit 1; }
    qw_isolate_drives
    own_wine=1
    echo "wine prefix ready after $((SECONDS - started))s"
fi
if [ "$loader" != wine ] && ! grep -qs '^#arch=win64' "$WINEPREFIX/system.reg"; then
    echo "FAIL: the prefix $WINEPREFIX is not a 64-bit one; the 64-bit twin cannot run in it"
    exit 1
fi

server="$(mktemp -d "${TMPDIR:-/tmp}/qw-walk.XXXXXX")"
program_pid=""
cleanup_walk() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    bash "$here/catalogue-server.sh" stop "$server" >/dev/null 2>&1
    rm -rf "$server"
}
trap 'cleanup_walk; [ "$own_wine" = 0 ] || qw_wine_cleanup' EXIT
base="$(bash "$here/catalogue-server.sh" start "$server")"
check "the catalogue server answers at $base" test -n "$base"
bash "$here/catalogue-server.sh" fail "$server"
# The first entry: its file name, picture colour, image and SHA-256.
read -r image_name _ image_file image_hash < <(head -n1 "$server/entries.txt")

# Wine's own tools run under the same loader (HKCU is one view for both).
# Message boxes get a CJK font, as a Chinese Windows has; web addresses go to no browser.
for face in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif"; do
    "$loader" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d "WenQuanYi Zen Hei" /f \
        >/dev/null 2>&1
done
"$loader" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "qw-no-browser" /f >/dev/null 2>&1

# The user's Documents, a folder of the prefix's own (Wine may link it to this machine's home).
docs_win="$("$loader" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders' \
    /v Personal 2>/dev/null | tr -d '\r' | sed -n 's/^ *Personal *REG_SZ *//p')"
check "the registry names the Documents folder" test -n "$docs_win"
docs="$(qw_unix_path "$docs_win")"
[ -L "$docs" ] && rm -f "$docs"
rm -rf "$docs" && mkdir -p "$docs"
echo "a letter to keep" >"$docs/walk-letter.txt"

test_dir="$(qw_unix_path "$kTestDir")"
c_root="$(qw_unix_path 'C:\')"
rm -rf "$test_dir" && mkdir -p "$test_dir/report"
cp "$exe" "$test_dir/qingwei.exe"
cp "$editor" "$test_dir/"
cd "$test_dir" || exit 1
# The PC's boot manager store, made by the stand-in editor where the PC has it (C:\Boot\BCD).
timeout 120 "$loader" "$kTestDir\\qw_bcdedit_standin.exe" /enum >/dev/null 2>&1
check "the PC has its boot manager's store" test -f "$c_root/Boot/BCD"
image_path="$(qw_unix_path "D:\\QWGhost\\System\\$image_name")"
rm -f "$image_path"
# A backup left by an earlier test would hold newer files and bring a question.
databak="$(qw_unix_path 'D:\QWGhost\资料备份')"
rm -rf "$databak"

report="$test_dir/report/ui-state.txt"
has() { grep -qF -- "$1" "$report" 2>/dev/null; }
wait_has() { qw_wait_for "${2:-$QW_STEP_TIMEOUT}" has "$1"; }
caption_of() { sed -n "s/^control TForm1\.$1 .* caption=//p" "$report" | head -n1; }
shown() { has "control TForm1.$1 visible=1 "; }
# The server check's line (Label18) is shown and its text starts with $1.
server_line() { shown Label18 && [[ "$(caption_of Label18)" == "$1"* ]]; }
wx=0 wy=0
# The program's user and system clock ticks so far (the Wine process running qingwei.exe).
program_cpu_ticks() {
    local total=0 pid
    for pid in $(pgrep -f 'qingwei\.exe.*--stand-in-test-mode'); do
        total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0)))
    done
    echo "$total"
}
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; }
screen_png="$test_dir/screen.png"
grab() { import -window root "$screen_png" 2>/dev/null; }
step=0
shot() {  # shot NAME: the main window as it is now, walk-NN-NAME.png
    step=$((step + 1))
    local file
    file="$artefacts/$(printf 'walk-%02d-%s.png' "$step" "$1")"
    import -window root -crop "800x550+$wx+$wy" +repage "$file" 2>/dev/null
    echo "  screenshot $file ($((SECONDS - started))s)"
}
# The colour of a window pixel as "r g b" (0-255).
pixel() { convert "$screen_png" -format "%[fx:int(255*p{$((wx + $1)),$((wy + $2))}.r)] %[fx:int(255*p{$((wx + $1)),$((wy + $2))}.g)] %[fx:int(255*p{$((wx + $1)),$((wy + $2))}.b)]" info: 2>/dev/null; }
near() {  # near "r g b" "#rrggbb": within 40 in each channel (JPEG and scaling blur it)
    local r g b want=$2
    read -r r g b <<<"$1"
    local wr=$((16#${want:1:2})) wg=$((16#${want:3:2})) wb=$((16#${want:5:2}))
    [ -n "$b" ] && [ $((r > wr ? r - wr : wr - r)) -le 40 ] && [ $((g > wg ? g - wg : wg - g)) -le 40 ] &&
        [ $((b > wb ? b - wb : wb - b)) -le 40 ]
}

# ---- start ---------------------------------------------------------------------------------
QW_TEST_UI_DIR="$kTestDir\\report" QW_TEST_STATED_LAYOUT=1 timeout 900 "$loader" "$kTestDir\\qingwei.exe" --stand-in-test-mode \
    "--server=$base" "--server-key=$(tail -n1 "$server/catalogue.pub")" >"$artefacts/walk-program.log" 2>&1 &
program_pid=$!
check "the main window is shown" qw_wait_for "$QW_WINDOW_TIMEOUT" has "window TForm1 visible=1 "
read -r wx wy < <(sed -n 's/^window TForm1 .* at=\([-0-9]*\),\([-0-9]*\)$/\1 \2/p' "$report")
orange() { grab && [ "$(convert "$screen_png" -format "%[fx:p{$((wx + 412)),$((wy + 421))}.r > 0.9 && p{$((wx + 412)),$((wy + 421))}.b < 0.3]" info:)" = 1 ]; }
check "the home page is painted (the orange start button)" qw_wait_for "$QW_STEP_TIMEOUT" orange
shot home

# ---- the checks, with the server failing ---------------------------------------------------
click 412 421
check "the start button shows the check page" wait_has "control TForm1.ScrollBox2 visible=1 "
check "the server check fails while the server answers 503" \
    qw_wait_for "$QW_NETWORK_TIMEOUT" server_line "服务器连接失败！"
check "the system check passed" same "$(caption_of Label16)" "检测通过！"
check "the partition check passed" same "$(caption_of Label17)" "检测通过！"
check "the failed mark is shown" shown Image52
check "the retry button takes the next button's place" shown Label71
check "the catalogue page holds the load's error text" same "$(caption_of Label31)" "错误：连接服务器失败，请稍候再试！"
xdotool mousemove $((wx + 300)) $((wy + 8))
shot check-failed

# ---- the retry, with the server mended ------------------------------------------------------
bash "$here/catalogue-server.sh" mend "$server"
click 394 469
check "the retry passes the server check" \
    qw_wait_for "$QW_NETWORK_TIMEOUT" server_line "检测通过！"
check "the next button is offered" wait_has "control TForm1.Label19 visible=1 "
check "the failed mark is gone" has "control TForm1.Image52 visible=0 "
xdotool mousemove $((wx + 300)) $((wy + 8))
shot check-passed

# ---- the backup step with one toggle on --------------------------------------------------------
click 394 469
check "the next button shows the backup step" wait_has "control TForm1.ScrollBox3 visible=1 "
click 387 233
check "the Documents toggle turns on" wait_has "control TForm1.Image54 visible=1 "
shot backup-toggle
click 394 469
check "the copy ends on the catalogue page" wait_has "control TForm1.ScrollBox4 visible=1 " "$QW_NETWORK_TIMEOUT"
check "the Documents were copied into the backup folder" \
    bash -c '[ -n "$(find "$1" -name walk-letter.txt 2>/dev/null)" ]' _ "$databak"

# ---- the catalogue with its pictures -----------------------------------------------------------
row=0
while read -r name colour _ _; do
    n=$((201 + row))
    check "row $n lists $name" has "control TForm1.azxtla$n visible=1 enabled=1 at=636,$((22 + 64 * row)),88,33 "
    row=$((row + 1))
done <"$server/entries.txt"
check "row 201's title" same "$(caption_of sysnames201)" "Windows 7 旗舰版 64位"
check "row 201's description" same "$(caption_of css201)" "纯净安装，适合大多数电脑"
check "row 201's texts on the right" same "$(caption_of csstt201)/$(caption_of dxssiz201)" "推荐/大小：4096KB"
check "the loading cover is hidden" has "control TForm1.ScrollBox6 visible=0 "
# The pictures on screen: the middle of each row's picture cell (list at 8,56 on the page at
# 8,112; the cell at 8,8 + 64 per row, 81 x 57) shows the entry's colour.
xdotool mousemove $((wx + 300)) $((wy + 8))
row=0
while read -r name colour _ _; do
    y=$((112 + 56 + 8 + 64 * row + 22))
    painted_in() { grab && near "$(pixel 64 "$y")" "$colour"; }
    check "row $((201 + row))'s picture is drawn ($colour)" qw_wait_for "$QW_STEP_TIMEOUT" painted_in
    row=$((row + 1))
done <"$server/entries.txt"
shot catalogue

# ---- a row's download button, the progress ----------------------------------------------------
# The first row's button: the list at 8,56 on the page at 8,112; the button at 636,22, 88 x 33.
bx=$((8 + 8 + 636 + 44)) by=$((112 + 56 + 22 + 16))
xdotool mousemove $((wx + bx)) $((wy + by))
check "hovering the download button shows its hover picture" \
    wait_has "control TForm1.dnwsyss201 visible=1 enabled=1 at=636,22,88,33 picture=DOWNLOAD_BUTTON_HOT "
# On screen: the hovered button (at 652,190 in the window) orange, the next row's green.
buttons_drawn() { grab && near "$(pixel 658 196)" "#fd9b31" && near "$(pixel 658 260)" "#2aa564"; }
check "the download buttons are drawn, the hovered one orange" qw_wait_for "$QW_STEP_TIMEOUT" buttons_drawn
shot download-hover
click "$bx" "$by"
check "the download view names the image" wait_has "control TForm1.Label32 visible=1 enabled=1 at=136,112,100,15 picture= caption=$image_name"
check "the save path is the system folder" same "$(caption_of Label40)" "D:\\QWGhost\\System\\$image_name"
receiving() { has "DownloadInProgress=1 " && [[ "$(caption_of Label43)" =~ ^[0-9.]+MB$ ]] && [[ "$(caption_of Label44)" =~ ^[0-9.]+%$ ]]; }
check "the progress shows what arrived and the share done" qw_wait_for "$QW_NETWORK_TIMEOUT" receiving
cpu_from=$(program_cpu_ticks) cpu_since=$(date +%s.%N)
check "the progress bar is shown" shown ProgressBar2
echo "  progress: $(caption_of Label43) $(caption_of Label44) at $(caption_of Label42)"
xdotool mousemove $((wx + 300)) $((wy + 8))
shot download-progress

# ---- the install page: the image checked and staged in the test mode ---------------------------
downloaded() { has "control TForm1.Label33 visible=1 enabled=1 at=64,112,172,15 picture= caption=提示:系统下载完成！" ||
    has "control TForm1.Image69 visible=1 "; }
qw_wait_for "$QW_NETWORK_TIMEOUT" downloaded
# The program's processor time while it waited on the download (its polls are a second
# apart, asleep between them): a measurement, printed for the record.
awk -v t0="$cpu_since" -v t1="$(date +%s.%N)" -v c0="$cpu_from" -v c1="$(program_cpu_ticks)" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { if (t1 > t0) printf "  the program used %.1f%% of a core over the download'"'"'s %.1f s\n", 100 * (c1 - c0) / hz / (t1 - t0), t1 - t0 }'
check "the download completes and the install page stages the image" \
    wait_has "control TForm1.Image69 visible=1 " "$QW_NETWORK_TIMEOUT"
check "the image arrived byte for byte" cmp -s "$image_file" "$image_path"
check "its SHA-256 is the catalogue's" same "$(sha256sum "$image_path" | cut -d' ' -f1)" "$image_hash"
check "the install page is shown" shown ScrollBox7
check "no staging failure" has "StageFailed=0"
check "the countdown runs" has "control TForm1.Timer3 visible=1 enabled=1 "
check "the cancel link is offered" shown Label101
check "the job file names the downloaded image" \
    bash -c 'tr -d "\r" <"$1" | grep -qF "\\QWGhost\\System\\$2:1"' _ "$c_root/Ghost.ba_" "$image_name"
# Nothing of the catalogue page beneath shows through: the first row's title (at 120,185 in
# the window) is gone and the state picture's ring is whole where the rows' texts crossed it.
darkest() { convert "$screen_png" -crop "180x15+$((wx + 120))+$((wy + 185))" -colorspace gray -format '%[fx:minima.r]' info:; }
page_covers() { grab && near "$(pixel 350 262)" "#23a05e" && awk -v v="$(darkest)" 'BEGIN { exit !(v > 0.95) }'; }
check "the install page hides the catalogue rows beneath it" qw_wait_for "$QW_STEP_TIMEOUT" page_covers
shot install

# ---- the cancel link ---------------------------------------------------------------------------
# Label101 at 512,359 (84 x 12) on the install page at 8,112.
click $((8 + 512 + 40)) $((112 + 359 + 6))
check "the cancel link says it cancelled" \
    wait_has "control TForm1.Label46 visible=1 enabled=1 at=72,280,641,12 picture= caption=已取消本次操作"
check "the countdown stopped" has "control TForm1.Timer3 visible=1 enabled=0 "
check "the cancel link is gone" has "control TForm1.Label101 visible=0 "
check "no restart was issued" has "restarts 0"
check "the job file is gone" test ! -e "$c_root/Ghost.ba_"
check "the staging record is gone" bash -c '! ls "$1" 2>/dev/null | grep -qi "^qwstage"' _ "$(qw_unix_path 'D:\QWGhost')"
xdotool mousemove $((wx + 300)) $((wy + 8))
shot cancelled

# ---- the end ---------------------------------------------------------------------------------
click 776 12
question_shown() { xdotool search --name "^$kQuestion\$" >/dev/null 2>&1; }
check "the close button asks the question" qw_wait_for "$QW_STEP_TIMEOUT" question_shown
box="$(xdotool search --name "^$kQuestion\$" 2>/dev/null | head -n1)"
closed_at=$SECONDS
[ -n "$box" ] && eval "$(xdotool getwindowgeometry --shell "$box" | grep -E '^(X|Y|WIDTH)=')" &&
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 8)) key y
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
check "Yes ends the program" qw_wait_for "$QW_STEP_TIMEOUT" program_ended
echo "  ended $((SECONDS - closed_at))s after the answer"
program_ended && program_pid=""

# ---- closed while the catalogue hangs --------------------------------------------------------
# A server that takes the connection and never answers: the check page's load hangs in the
# network. Closing the window then ends the program at once (not after the load's minute),
# and the single-instance lock is free: the next start shows its own window.
hang_log="$server/hang.log"
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
held = []
while True:
    held.append(s.accept()[0])
' >"$hang_log" 2>/dev/null &
hang_pid=$!
qw_wait_for 10 test -s "$hang_log"
hang_base="http://127.0.0.1:$(head -n1 "$hang_log")"
start_program() {
    rm -f "$report"
    QW_TEST_UI_DIR="$kTestDir\\report" QW_TEST_STATED_LAYOUT=1 timeout 300 "$loader" "$kTestDir\\qingwei.exe" \
        --stand-in-test-mode "--server=$1" >>"$artefacts/walk-program.log" 2>&1 &
    program_pid=$!
}
start_program "$hang_base"
check "started again against a server that never answers" qw_wait_for "$QW_WINDOW_TIMEOUT" has "window TForm1 visible=1 "
read -r wx wy < <(sed -n 's/^window TForm1 .* at=\([-0-9]*\),\([-0-9]*\)$/\1 \2/p' "$report")
check "its home page is painted" qw_wait_for "$QW_STEP_TIMEOUT" orange
click 412 421
check "the server check waits on it" qw_wait_for "$QW_STEP_TIMEOUT" server_line "正在检测"
click 776 12
check "the close button asks the question" qw_wait_for "$QW_STEP_TIMEOUT" question_shown
box="$(xdotool search --name "^$kQuestion\$" 2>/dev/null | head -n1)"
closed_at=$SECONDS
[ -n "$box" ] && eval "$(xdotool getwindowgeometry --shell "$box" | grep -E '^(X|Y|WIDTH)=')" &&
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 8)) key y
check "Yes ends the program while the load still hangs" qw_wait_for 20 program_ended
echo "  ended $((SECONDS - closed_at))s after the answer"
program_ended && program_pid=""
start_program "$base"
check "the next start shows its window (the lock was given back)" \
    qw_wait_for "$QW_WINDOW_TIMEOUT" has "window TForm1 visible=1 "
kill "$program_pid" 2>/dev/null
wait "$program_pid" 2>/dev/null
program_pid=""
kill "$hang_pid" 2>/dev/null

rm -f "$image_path"
rm -rf "$c_root/Boot"
finish
