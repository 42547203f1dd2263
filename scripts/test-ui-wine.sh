#!/bin/bash
# The program's windows under Wine, driven with real input (xdotool moves, clicks and keys
# at the controls' places): hover pictures appear and vanish, the tabs switch pages, the
# close question appears and No keeps the window (close button and log-off), minimising
# hides the window and the tray brings it back, a second start brings the first copy
# forward and ends, the tray menu's exit item asks the question, and once a restart is
# issued (recorded, not run) the window closes without asking. Screenshots of every page
# and of the share window go to the artefact folder. The program's test report
# (QW_TEST_UI_DIR) backs the checks.
# Runs in the prefix of the caller (test-windows.sh exports WINEPREFIX and DISPLAY and has
# set up drives C: and D:) or, started on its own, in a fresh prefix of its own.
# Usage: scripts/test-ui-wine.sh BUILD_DIR ARTEFACT_DIR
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

readonly kTestDir='C:\qwui'
readonly kQuestion="信息:"

# shellcheck source=check-lib.sh
source "$here/check-lib.sh"
started=$SECONDS
finish() {
    echo "window tests: $((SECONDS - started))s, $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit $?
}
[ -f "$exe" ] || { echo "FAIL: $exe is missing" >&2; exit 1; }
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
    qw_wine_start || { echo "FAIL: Wine prefix and display could not be set up"; exit 1; }
    qw_isolate_drives
    echo "wine prefix ready after $((SECONDS - started))s"
fi

# The prefix's dialog font has no Chinese: the message boxes and menus get a CJK font, as a
# Chinese Windows has. Web addresses go to no browser of this machine.
for face in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif"; do
    "$QW_WINE_TOOL" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /t REG_SZ /d "WenQuanYi Zen Hei" /f \
        >/dev/null 2>&1
done
"$QW_WINE_TOOL" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "qw-no-browser" /f >/dev/null 2>&1

test_dir="$(qw_unix_path "$kTestDir")"
rm -rf "$test_dir" && mkdir -p "$test_dir/report" "$test_dir/second"
cp "$exe" "$test_dir/qingwei.exe"
report="$test_dir/report/ui-state.txt"
cd "$test_dir" || exit 1

start_program() {  # start_program LOG: sets program_pid
    QW_TEST_UI_DIR="$kTestDir\\report" timeout 600 wine "$kTestDir\\qingwei.exe" >"$1" 2>&1 &
    program_pid=$!
}
has() { grep -qF -- "$1" "$report" 2>/dev/null; }
lacks() { [ -s "$report" ] && ! has "$1"; }
shown() { has "control TForm1.$1 visible=1 "; }
hidden() { has "control TForm1.$1 visible=0 "; }
wait_has() { qw_wait_for "$QW_STEP_TIMEOUT" has "$1"; }
wait_lacks() { qw_wait_for "$QW_STEP_TIMEOUT" lacks "$1"; }
command() {  # command LINE...: handed to the program through its command file
    printf '%s\n' "$@" >"$test_dir/report/command.part" && mv "$test_dir/report/command.part" "$test_dir/report/command.txt"
}
# Screen position of a point of the main window's client area.
wx=0 wy=0
move() { xdotool mousemove $((wx + $1)) $((wy + $2)); }
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; }
shot() {  # shot FILE X Y W H (screen)
    import -window root -crop "$4x$5+$2+$3" +repage "$artefacts/$1" 2>/dev/null
}
page_shot() { shot "$1" "$wx" "$wy" 800 550; }
# Differing pixels between two pictures.
differ() { compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
area() { import -window root -crop "$3x$4+$((wx + $1))+$((wy + $2))" +repage "$5" 2>/dev/null; }
program_ended() { ! kill -0 "$program_pid" 2>/dev/null; }
question_shown() { xdotool search --name "^$kQuestion\$" >/dev/null 2>&1; }
question_gone() { ! question_shown; }
# Keys reach the window under the pointer (there is no window manager): point at the box.
answer() {
    local box
    box="$(xdotool search --name "^$kQuestion\$" 2>/dev/null | head -n1)"
    [ -n "$box" ] && eval "$(xdotool getwindowgeometry --shell "$box" | grep -E '^(X|Y|WIDTH)=')"
    [ -n "$box" ] && xdotool mousemove $((X + WIDTH / 2)) $((Y + 8))
    xdotool key "$1"
}

# ---- start ---------------------------------------------------------------------------------
launch=$SECONDS
start_program "$artefacts/ui-program.log"
check "the main window is shown" qw_wait_for "$QW_WINDOW_TIMEOUT" has "window TForm1 visible=1 "
echo "program start: $((SECONDS - launch))s"
read -r wx wy < <(sed -n 's/^window TForm1 .* at=\([-0-9]*\),\([-0-9]*\)$/\1 \2/p' "$report")
main_window="$(xdotool search --name '^青苇一键重装系统$' 2>/dev/null | head -n1)"
size="$(xdotool getwindowgeometry --shell "$main_window" 2>/dev/null | awk -F= '/^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print w "x" h}')"
check "the window is 800x550 at the centre of the 1024x768 screen" test "$size@$wx,$wy" = "800x550@112,109"
check "the version line reads 程序版本：2.1.1.1001" has "control TForm1.Label10 visible=1 enabled=1 at=30,528,171,12 picture= caption=程序版本：2.1.1.1001"
check "the tray icon is added with the program icon" has "tray added=1 icon=APP cycling=0"
painted() { area 312 400 203 43 "$test_dir/start.png" && [ "$(convert "$test_dir/start.png" -format '%[fx:p{100,20}.r > 0.9 && p{100,20}.b < 0.3]' info:)" = 1 ]; }
check "the home page is painted (the orange start button)" qw_wait_for "$QW_STEP_TIMEOUT" painted
page_shot ui-home.png

# ---- hover pictures ---------------------------------------------------------------------------
# Each click area: its hover picture shows under the mouse and the screen changes there;
# over the background it hides again and the screen is as it was.
hover_case() {  # hover_case AREA HOVER X Y W H
    local label=$1 hover=$2 x=$3 y=$4 w=$5 h=$6
    move 300 8 && wait_has "control TForm1.$hover visible=0 "
    area "$x" "$y" "$w" "$h" "$test_dir/before.png"
    move $((x + w / 2)) $((y + h / 2))
    check "$label lights $hover" wait_has "control TForm1.$hover visible=1 "
    sleep 0.3
    area "$x" "$y" "$w" "$h" "$test_dir/lit.png"
    check "$hover is on the screen" test "$(differ "$test_dir/before.png" "$test_dir/lit.png")" -gt 20
    [ "$label" = Label4 ] && page_shot ui-hover-tab.png
    move 300 8
    check "$hover hides over the background" wait_has "control TForm1.$hover visible=0 "
    sleep 0.3
    area "$x" "$y" "$w" "$h" "$test_dir/after.png"
    check "$hover has gone from the screen" test "$(differ "$test_dir/before.png" "$test_dir/after.png")" -eq 0
}
hover_case Label1 Image4 727 1 33 22
hover_case Label2 Image5 760 1 33 22
hover_case Label4 Image13 342 28 100 77
hover_case Label7 Image16 680 28 100 77
hover_case Label9 Image21 704 524 85 22
hover_case Label3 Image8 312 400 203 43

# ---- tabs and pages ---------------------------------------------------------------------------
click 506 66
check "tab 2 shows only the backup page" wait_has "control TForm1.ScrollBox8 visible=1 "
check "tab 2 hides the home page" hidden ScrollBox1
check "the marker stands on tab 2" has "control TForm1.Image17 visible=1 enabled=1 at=456,28,100,77 picture=TAB2_HOT"
move 300 8 && sleep 0.5 && page_shot ui-backup.png
click 392 66
check "tab 1 shows the home page" wait_has "control TForm1.ScrollBox1 visible=1 "
check "tab 1 hides the backup page" hidden ScrollBox8
# The start button's check page loads the catalogue on a worker thread. Under qemu-i386,
# Wine's WinINet used from a second thread crashes (see scripts/test-wine-engine.sh): there
# the page is opened through the test channel here, and the start button with its checks is
# clicked by the walk (scripts/test-wine-walk.sh), which runs the 64-bit twin on such machines.
if grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386 /proc/sys/fs/binfmt_misc/qw-i386; then
    echo "the start button's checks: clicked by the walk with the 64-bit twin (32-bit Wine runs under qemu-i386 on this machine)"
    command "forward TForm1.ScrollBox2"
else
    click 410 420
fi
check "the start button shows the check page" wait_has "control TForm1.ScrollBox2 visible=1 "
check "the home page stays under it" shown ScrollBox1
move 300 8 && sleep 0.5 && page_shot ui-check.png
click 618 66
check "tab 3 moves the marker and keeps the page" \
    wait_has "control TForm1.Image17 visible=1 enabled=1 at=568,28,100,77 picture=TAB3_HOT"
check "the check page is still shown after tab 3" shown ScrollBox2
for pair in ScrollBox3:ui-data-backup.png ScrollBox4:ui-catalogue.png ScrollBox7:ui-install.png; do
    command "forward TForm1.${pair%%:*}"
    check "forward shows ${pair%%:*}" wait_has "control TForm1.${pair%%:*} visible=1 "
    sleep 0.5 && page_shot "${pair#*:}"
done
# Staging refuses here (no downloaded image): the page shows the failure.
command "click TForm1.Button5"
check "the install page shows its failure picture" wait_has "control TForm1.Image70 visible=1 "
check "the failure text is in the status line" has "control TForm1.Label46 visible=1 enabled=1 at=72,280,641,12 picture= caption=错误："
check "no countdown after a failure" has "control TForm1.Timer3 visible=1 enabled=0 "
sleep 0.5 && page_shot ui-install-failed.png
click 392 66
check "tab 1 leaves only the home page" wait_has "control TForm1.ScrollBox7 visible=0 "

# ---- dragging ------------------------------------------------------------------------------------
place() { xdotool getwindowgeometry --shell "$main_window" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x "," y}'; }
at_place() { [ "$(place)" = "$1" ]; }
xdotool mousemove $((wx + 300)) $((wy + 8)) mousedown 3 mousemove $((wx + 320)) $((wy + 28)) \
    mousemove $((wx + 340)) $((wy + 48)) mouseup 3
check "the right button drags the window by its background" qw_wait_for 10 at_place "$((wx + 40)),$((wy + 40))"
xdotool mousemove $((wx + 500)) $((wy + 300))
sleep 1
check "the drag ends when the right button is released" at_place "$((wx + 40)),$((wy + 40))"
xdotool mousemove $((wx + 140)) $((wy + 240)) mousedown 1 mousemove $((wx + 120)) $((wy + 220)) \
    mousemove $((wx + 100)) $((wy + 200)) mouseup 1
check "the left button drags it back by the home banner" qw_wait_for 10 at_place "$wx,$wy"

# ---- the share window -----------------------------------------------------------------------------
click 746 535
check "the share link shows the share window" wait_has "window TForm3 visible=1 "
read -r sx sy < <(sed -n 's/^window TForm3 .* at=\([-0-9]*\),\([-0-9]*\)$/\1 \2/p' "$report")
check "the share window is centred on the main window" test "$sx,$sy" = "$((wx + 177)),$((wy + 125))"
sleep 1 && shot ui-share.png "$sx" "$sy" 445 300
xdotool mousemove $((sx + 427)) $((sy + 15))
check "the share window's close button lights" wait_has "control TForm3.Image4 visible=1 "
xdotool click 1
check "its close button hides the share window" wait_has "window TForm3 visible=0 "

# ---- the close question -------------------------------------------------------------------------
click 776 12
check "the close button asks the question" qw_wait_for "$QW_STEP_TIMEOUT" question_shown
sleep 0.5 && page_shot ui-close-question.png
answer n
check "No closes the question" qw_wait_for "$QW_STEP_TIMEOUT" question_gone
check "No keeps the window" wait_has "window TForm1 visible=1 "
check "No leaves QuitRequested at 0" has "flags QuitRequested=0 "
# A log-off asks the same question; No refuses it and the window stays.
command "end-session"
check "a log-off asks the close question" qw_wait_for "$QW_STEP_TIMEOUT" question_shown
answer n
check "No to the log-off closes the question" qw_wait_for "$QW_STEP_TIMEOUT" question_gone
check "No to the log-off keeps the window" wait_has "window TForm1 visible=1 "
check "No to the log-off leaves QuitRequested at 0" has "flags QuitRequested=0 "

# ---- minimise, tray, second start --------------------------------------------------------------------
click 743 12
check "minimise hides the window" wait_has "window TForm1 visible=0 "
check "minimised, only the tray icon remains" has "tray added=1 "
check "the window is unmapped on the display" \
    bash -c 'xwininfo -id "$1" | grep -q IsUnMapped' _ "$main_window"
tray="$(xdotool search --name '^Wine System Tray$' 2>/dev/null | head -n1)"
if [ -n "$tray" ]; then
    read -r tx ty < <(xdotool getwindowgeometry --shell "$tray" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')
    xdotool mousemove $((tx + 10)) $((ty + 10)) click --repeat 2 --delay 80 1
    check "a double-click on the tray icon shows the window" wait_has "window TForm1 visible=1 "
    check "the tray then shows the first animation frame" has "tray added=1 icon=TRAY1 cycling=0"
else
    echo "FAIL: the tray icon's window is missing"
    failed=$((failed + 1))
fi
click 743 12
wait_has "window TForm1 visible=0 " >/dev/null
second=$SECONDS
QW_TEST_UI_DIR="$kTestDir\\second" timeout 120 wine "$kTestDir\\qingwei.exe" >"$artefacts/ui-second.log" 2>&1
second_rc=$?
echo "second start: $((SECONDS - second))s"
check "a second start ends by itself" test "$second_rc" -eq 0
check "a second start shows the first copy's window" wait_has "window TForm1 visible=1 iconic=0 "
check "the second copy never showed a window" \
    bash -c '! grep -q "window TForm1 visible=1" "$1" 2>/dev/null' _ "$test_dir/second/ui-state.txt"
check "the first copy is still running" bash -c 'kill -0 "$1"' _ "$program_pid"

# ---- the tray menu's exit item, restart now, and closing while a restart is under way --------------
if [ -n "$tray" ]; then
    xdotool mousemove $((tx + 10)) $((ty + 10)) click 3
    sleep 1 && shot ui-tray-menu.png 0 0 320 160
    xdotool key Up Return
    check "the tray menu's exit item asks the question" qw_wait_for "$QW_STEP_TIMEOUT" question_shown
    answer n
    check "No to the exit item keeps the window" qw_wait_for "$QW_STEP_TIMEOUT" question_gone
fi
# The restart-now button's handler; in the test mode the restart is recorded, not run.
command "click TForm1.Label45"
check "restart now issues the restart command" wait_has "restarts 1"
check "the restart lets the window close without asking" has "flags QuitRequested=0 SkipExitPrompt=1 "
click 776 12
check "the close button then ends the program" qw_wait_for "$QW_STEP_TIMEOUT" program_ended
program_ended || kill "$program_pid" 2>/dev/null
finish
