#!/bin/bash
# Draws the skin of the program's windows and writes it to resources/skin: one opaque
# PNG per picture control (named after the picture, sized as the control), the tray
# animation's icons, and skin.rc, which embeds them under the names the controls use.
# Pictures that lie on the window's background are cut from it first, so every picture
# fits its place seamlessly. The PNGs are squeezed losslessly by optipng: the program
# carries them compressed and decodes them through GDI+. Needs ImageMagick 6, optipng and
# fonts-wqy-zenhei (scripts/setup-deps.sh installs them); the result is
# committed. Run from anywhere: tools/skin/make_skin.sh
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$root/resources/skin"
font=WenQuanYi-Zen-Hei
convert -list font | grep -q "Font: $font\$" || { echo "make_skin: font $font is missing (fonts-wqy-zenhei)" >&2; exit 1; }
command -v optipng >/dev/null || { echo "make_skin: optipng is missing" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
rm -f "$out"/*.bmp "$out"/*.png "$out"/*.ico

# The palette: the reed green of the program icon, an orange for the main actions.
readonly green_top='#2eae6a' green_bottom='#168048' green_dark='#0f6a3a' green_text='#146c3e'
readonly green_mid='#23a05e' green_pale='#e9f6ee' green_line='#cfe5d7' body='#eef6f1'
readonly orange_top='#ffa23a' orange_bottom='#f27c0c' orange_hot_top='#ffb457' orange_hot_bottom='#ff8d1f'
readonly grey_text='#6f7f76' red='#e5484d'

# text IMAGE SIZE COLOUR X Y TEXT [GRAVITY]: writes TEXT onto IMAGE in place.
text() {
    convert "$1" -font "$font" -pointsize "$2" -fill "$3" -gravity "${7:-NorthWest}" \
        -annotate "+$4+$5" "$6" "$1"
}
# bold_text: the same with a thin outline in the text's colour (the font has no bold face).
bold_text() {
    convert "$1" -font "$font" -pointsize "$2" -fill "$3" -stroke "$3" -strokewidth 0.6 -gravity "${7:-NorthWest}" \
        -annotate "+$4+$5" "$6" "$1"
}
# arc CX CY R FROM TO: an open circular arc (degrees, clockwise from east) as short lines
# with round ends; ImageMagick 6 closes path arcs and polylines when it strokes them.
arc() {
    awk -v cx="$1" -v cy="$2" -v r="$3" -v a0="$4" -v a1="$5" 'BEGIN {
        pi = atan2(0, -1)
        printf "stroke-linecap round"
        for (a = a0; a < a1; a += 5) {
            b = (a + 5 < a1) ? a + 5 : a1
            printf " line %.2f,%.2f %.2f,%.2f", cx + r * cos(a * pi / 180), cy + r * sin(a * pi / 180),
                cx + r * cos(b * pi / 180), cy + r * sin(b * pi / 180)
        }
    }'
}
# crop SOURCE X Y W H TARGET
crop() { convert "$1" -crop "${4}x${5}+${2}+${3}" +repage "$6"; }
# Saves a picture as the opaque PNG the program embeds: flattened on white into a 24-bit
# bitmap first (ImageMagick rounds the PNG writer's own flattening differently, by one
# level here and there), then written as PNG without time stamps (the same drawing gives
# the same bytes) and squeezed without loss.
save() {  # save PNG NAME
    convert "$1" -background white -alpha remove -alpha off -type TrueColor "BMP3:$work/flat.bmp"
    convert "$work/flat.bmp" -strip -define png:exclude-chunks=date,time "PNG24:$out/$2.png"
    optipng -quiet -o2 -strip all "$out/$2.png"
}
# A rounded button face: button W H TOP BOTTOM RADIUS TARGET
button_face() {
    convert -size "${1}x${2}" xc:none \( -size "${1}x${2}" gradient:"$3"-"$4" \) \
        \( -size "${1}x${2}" xc:none -fill white -draw "roundrectangle 0,0 $(($1 - 1)),$(($2 - 1)) $5,$5" \) \
        -delete 0 -alpha off -compose CopyOpacity -composite "$6"
}

# ---- main window background, 800 x 550 ------------------------------------------------------
bg="$work/main_bg.png"
convert -size 800x112 gradient:"$green_top"-"$green_bottom" \
    \( -size 800x404 xc:"$body" \) \( -size 800x34 gradient:"$green_bottom"-"$green_dark" \) -append "$bg"
# Reed leaves sweeping through the header, faint.
convert "$bg" -fill 'rgba(255,255,255,0.07)' -stroke none \
    -draw "path 'M 250,112 C 330,80 420,40 560,0 L 600,0 C 470,50 360,90 290,112 Z'" \
    -draw "path 'M 560,112 C 640,70 720,30 800,14 L 800,40 C 730,60 660,90 610,112 Z'" \
    -fill 'rgba(255,255,255,0.05)' \
    -draw "path 'M 0,96 C 80,60 170,40 260,36 C 180,52 100,80 40,112 L 0,112 Z'" "$bg"
# The program icon and name.
convert "$root/resources/qingwei.ico[0]" -resize 46x46 "$work/logo.png"
convert "$bg" "$work/logo.png" -geometry +24+31 -composite "$bg"
bold_text "$bg" 26 white 82 30 "青苇一键重装系统"
text "$bg" 13 'rgba(255,255,255,0.85)' 84 68 "一键重装  ·  系统备份  ·  资料还原"
# The page frame and the footer's top edge.
convert "$bg" -fill white -draw "rectangle 8,112 792,512" \
    -fill "$green_line" -draw "rectangle 7,112 7,513" -draw "rectangle 793,112 793,513" \
    -draw "rectangle 7,513 793,513" \
    -fill none -stroke "$green_dark" -strokewidth 1 -draw "rectangle 0,0 799,549" "$bg"

# ---- title-bar buttons, 33 x 22 --------------------------------------------------------------
title_button() {  # title_button NAME X GLYPH HOVER_FILL
    local n=$1 x=$2 glyph=$3 hover=$4
    crop "$bg" "$x" 1 33 22 "$work/$n.png"
    convert "$work/$n.png" -stroke white -strokewidth 1.6 -fill none -draw "$glyph" "$work/${n}_glyph.png"
    convert "$work/$n.png" -fill "$hover" -draw "rectangle 0,0 32,21" \
        -stroke white -strokewidth 1.6 -fill none -draw "$glyph" "$work/${n}_hot.png"
    save "$work/${n}_glyph.png" "$n"
    save "$work/${n}_hot.png" "${n}_hot"
}
title_button min 727 "line 11,12 21,12" 'rgba(255,255,255,0.22)'
title_button close 760 "line 12,6 21,15 line 21,6 12,15" "$red"

# ---- tabs, 100 x 77 --------------------------------------------------------------------------
tab_icons=(
    # a monitor with a circular arrow: reinstall
    "roundrectangle 33,9 67,35 3,3 line 44,41 56,41 line 50,35 50,41 line 52,13 54,16 line 54,16 57,13 $(arc 50 22 7 -60 230)"
    # a shield with a tick: backup and restore
    "path 'M 50,8 L 66,14 L 66,24 C 66,34 59,40 50,44 C 41,40 34,34 34,24 L 34,14 Z' polyline 43,25 48,30 58,19"
    # a question mark in a circle: help
    "circle 50,26 50,9"
    # a globe: the website
    "circle 50,26 50,9 ellipse 50,26 7,17 0,360 line 34,26 66,26 line 37,18 63,18 line 37,34 63,34"
)
tab_names=("一键重装" "备份还原" "使用帮助" "官方网站")
tab_left=(342 456 568 680)
for i in 0 1 2 3; do
    n=$((i + 1))
    crop "$bg" "${tab_left[$i]}" 28 100 77 "$work/tab.png"
    convert "$work/tab.png" -fill 'rgba(255,255,255,0.16)' -stroke 'rgba(255,255,255,0.28)' -strokewidth 1 \
        -draw "roundrectangle 3,1 96,76 7,7" "$work/tab_hot.png"
    for look in tab tab_hot; do
        convert "$work/$look.png" -fill none -stroke white -strokewidth 2.4 \
            -draw "stroke-linejoin round ${tab_icons[$i]}" "$work/$look.png"
        [ "$i" = 2 ] && text "$work/$look.png" 24 white 0 13 "?" North
        text "$work/$look.png" 14 white 0 52 "${tab_names[$i]}" North
    done
    # The hover and selected look points down at the page.
    convert "$work/tab_hot.png" -fill white -stroke none -draw "polygon 43,77 57,77 50,70" "$work/tab_hot.png"
    save "$work/tab.png" "tab$n"
    save "$work/tab_hot.png" "tab${n}_hot"
done

# ---- bottom links ------------------------------------------------------------------------------
link() {  # link NAME X W ICON CAPTION
    local n=$1 x=$2 w=$3 icon=$4 caption=$5
    crop "$bg" "$x" 524 "$w" 22 "$work/$n.png"
    cp "$work/$n.png" "$work/${n}_hot.png"
    convert "$work/$n.png" -fill none -stroke 'rgba(255,255,255,0.9)' -strokewidth 1.3 -draw "$icon" "$work/$n.png"
    convert "$work/${n}_hot.png" -fill none -stroke '#ffe07a' -strokewidth 1.3 -draw "$icon" "$work/${n}_hot.png"
    text "$work/$n.png" 12 'rgba(255,255,255,0.92)' 24 5 "$caption"
    text "$work/${n}_hot.png" 12 '#ffe07a' 24 5 "$caption"
    local width
    width=$(convert -font "$font" -pointsize 12 label:"$caption" -format %w info:)
    convert "$work/${n}_hot.png" -stroke '#ffe07a' -strokewidth 1 -draw "line 24,19 $((24 + width)),19" "$work/${n}_hot.png"
    save "$work/$n.png" "$n"
    save "$work/${n}_hot.png" "${n}_hot"
}
link link_qq 528 158 "roundrectangle 4,5 19,15 4,4 polyline 8,15 7,19 12,15" "加入QQ交流群"
link link_share 704 85 "circle 7,11 7,13 circle 17,6 17,8 circle 17,16 17,18 line 9,10 15,7 line 9,12 15,15" "分享好友"

save "$bg" main_bg

# ---- home page: banner 640 x 180 and the start button 203 x 43 ---------------------------------
banner="$work/banner.png"
button_face 640 180 '#f3fbf6' '#d9f0e2' 12 "$work/banner_face.png"
convert -size 640x180 xc:white "$work/banner_face.png" -composite \
    -fill none -stroke "$green_line" -strokewidth 1 -draw "roundrectangle 0,0 639,179 12,12" "$banner"
# A large faint leaf behind the text.
convert "$banner" -fill 'rgba(35,160,94,0.07)' -stroke none \
    -draw "path 'M 360,180 C 450,120 540,60 640,40 L 640,90 C 560,110 480,150 430,180 Z'" "$banner"
# The illustration: a monitor showing a progress ring, with a disc of the image beside it.
convert "$banner" -fill white -stroke "$green_mid" -strokewidth 4 -draw "roundrectangle 48,34 196,130 8,8" \
    -fill "$green_mid" -stroke none -draw "rectangle 108,130 136,146" -draw "roundrectangle 84,146 160,153 3,3" \
    -fill none -stroke "$green_line" -strokewidth 8 -draw "circle 122,82 122,58" \
    -stroke "$green_mid" -draw "$(arc 122 82 24 -90 160)" \
    -fill "$orange_bottom" -stroke white -strokewidth 3 -draw "circle 196,124 196,102" \
    -fill none -stroke white -strokewidth 3 -draw "line 196,113 196,132 polyline 188,125 196,133 204,125" "$banner"
bold_text "$banner" 26 "$green_text" 250 40 "一键重装系统，简单又安全"
text "$banner" 13 "$grey_text" 252 84 "无需光盘和U盘：检测电脑环境，备份个人资料，"
text "$banner" 13 "$grey_text" 252 104 "下载系统镜像，重启后自动完成安装。"
for i in 0 1 2; do
    x=$((252 + i * 118))
    convert "$banner" -fill "$green_mid" -stroke none -draw "circle $((x + 8)),145 $((x + 8)),137" \
        -fill none -stroke white -strokewidth 2 -draw "polyline $((x + 4)),145 $((x + 7)),148 $((x + 12)),141" "$banner"
done
text "$banner" 13 "$green_text" 272 138 "环境检测"
text "$banner" 13 "$green_text" 390 138 "资料备份"
text "$banner" 13 "$green_text" 508 138 "自动安装"
save "$banner" home_banner

# An orange button: action NAME W H CAPTION SIZE [SPLIT]; SPLIT keeps a right part for a countdown.
action_button() {
    local n=$1 w=$2 h=$3 caption=$4 size=$5 split=${6:-0}
    for look in normal hot; do
        local top=$orange_top bottom=$orange_bottom target="$work/$n.png"
        [ "$look" = hot ] && top=$orange_hot_top bottom=$orange_hot_bottom target="$work/${n}_hot.png"
        button_face "$w" "$h" "$top" "$bottom" 6 "$work/face.png"
        convert -size "${w}x${h}" xc:white "$work/face.png" -composite \
            -fill none -stroke 'rgba(255,255,255,0.35)' -strokewidth 1 \
            -draw "roundrectangle 1,1 $((w - 2)),$((h - 2)) 5,5" "$target"
        if [ "$split" -gt 0 ]; then
            convert "$target" -fill 'rgba(160,60,0,0.16)' -stroke none \
                -draw "path 'M $split,1 L $((w - 7)),1 Q $((w - 1)),1 $((w - 1)),7 L $((w - 1)),$((h - 7)) Q $((w - 1)),$((h - 1)) $((w - 7)),$((h - 1)) L $split,$((h - 1)) Z'" \
                -stroke 'rgba(255,255,255,0.45)' -draw "line $split,8 $split,$((h - 9))" "$target"
            bold_text "$target" "$size" white "$(((split - ${#caption} * size) / 2 + 10))" "$(((h - size) / 2 - 1))" "$caption"
            # A power sign before the caption.
            local px=$(((split - ${#caption} * size) / 2 - 12)) cy=$((h / 2))
            convert "$target" -fill none -stroke white -strokewidth 2 \
                -draw "arc $((px - 8)),$((cy - 8)) $((px + 8)),$((cy + 8)) -60,240 line $px,$((cy - 10)) $px,$((cy - 1))" "$target"
        else
            bold_text "$target" "$size" white 0 "$(((h - size) / 2 - 1))" "$caption" North
        fi
    done
    save "$work/$n.png" "$n"
    save "$work/${n}_hot.png" "${n}_hot"
}
action_button home_start 203 43 "立即重装系统" 18

# ---- the wizard's page headers, 655 x 29: where the user stands in the four steps ------------
step_header() {  # step_header NAME CURRENT(1-4) STEP3_CAPTION
    local n=$1 current=$2 target="$work/$1.png"
    local captions=("检测电脑环境" "备份个人资料" "$3" "安装系统")
    convert -size 655x29 xc:white "$target"
    for i in 0 1 2 3; do
        local step=$((i + 1)) x0=$((i * 164)) fill='#eef2ef' ink='#8d9a93' num_fill='#c5cec9'
        [ "$step" -lt "$current" ] && fill='#dcf1e4' ink="$green_text" num_fill="$green_mid"
        [ "$step" -eq "$current" ] && fill="$green_mid" ink=white num_fill=white
        local x1=$((x0 + 158)) tip=$((x0 + 170))
        [ "$i" = 3 ] && x1=654 tip=654
        local notch="$x0,0 $((x0 + 12)),14 $x0,28"
        [ "$i" = 0 ] && notch="$x0,0 $x0,28"
        convert "$target" -fill "$fill" -stroke none \
            -draw "polygon $notch $x1,28 $tip,14 $x1,0" "$target"
        local cx=$((x0 + 34))
        [ "$i" = 0 ] && cx=$((x0 + 24))
        convert "$target" -fill "$num_fill" -draw "circle $cx,14 $cx,5" "$target"
        local num_ink=white
        [ "$step" -eq "$current" ] && num_ink="$green_mid"
        bold_text "$target" 12 "$num_ink" $((cx - 3)) 7 "$step"
        if [ "$step" -eq "$current" ]; then bold_text "$target" 13 "$ink" $((cx + 16)) 7 "${captions[$i]}"
        else text "$target" 13 "$ink" $((cx + 16)) 7 "${captions[$i]}"; fi
    done
    save "$target" "$n"
}
step_header head_check 1 "选择系统镜像"
step_header head_backup 2 "选择系统镜像"
step_header head_list 3 "选择系统镜像"
step_header head_download 3 "下载系统镜像"
step_header head_install 4 "选择系统镜像"

# ---- the install page ----------------------------------------------------------------------
state_picture() {  # state_picture NAME FILL RING DRAW
    convert -size 139x139 xc:white -fill "$3" -stroke none -draw "circle 69,69 69,2" \
        -fill "$2" -draw "circle 69,69 69,12" -fill none -stroke white -strokewidth 9 \
        -draw "stroke-linecap round stroke-linejoin round $4" "$work/$1.png"
    save "$work/$1.png" "$1"
}
# Idle: a disc being written, in the page's quiet colours.
convert -size 139x139 xc:white -fill "$green_pale" -stroke none -draw "circle 69,69 69,2" \
    -fill white -stroke "$green_mid" -strokewidth 4 -draw "roundrectangle 34,40 104,88 5,5" \
    -fill "$green_mid" -stroke none -draw "rectangle 62,88 76,97" -draw "roundrectangle 50,97 88,101 2,2" \
    -fill none -stroke "$green_line" -strokewidth 5 -draw "circle 69,64 69,52" \
    -stroke "$green_mid" -draw "$(arc 69 64 12 -90 120)" "$work/install_idle.png"
save "$work/install_idle.png" install_idle
state_picture install_ok "$green_mid" '#d7efe0' "polyline 42,71 61,89 97,51"
state_picture install_fail "$red" '#f8d7d8' "line 49,49 89,89 line 89,49 49,89"

notice="$work/install_notice.png"
convert -size 622x56 xc:white -fill '#fff7e8' -stroke '#f6d493' -strokewidth 1 \
    -draw "roundrectangle 0,0 621,55 6,6" -fill "$orange_bottom" -stroke none -draw "circle 28,28 28,16" "$notice"
bold_text "$notice" 18 white 25 17 "!"
bold_text "$notice" 14 '#8a4b00' 52 10 "系统安装已准备就绪，电脑将在倒计时结束后自动重启"
text "$notice" 12 '#9a6a2e' 52 32 "重启后将自动安装系统，整个过程无需操作。安装期间请勿关闭电源或强行关机。"
save "$notice" install_notice
action_button restart 203 43 "立即重启" 17 152

# ---- the one-key backup page's background, 785 x 401 --------------------------------------------
backup="$work/backup_bg.png"
convert -size 785x401 xc:white -fill "$green_line" -stroke none -draw "rectangle 24,58 760,58" \
    -draw "rectangle 404,80 404,388" \
    -fill "$green_mid" -draw "rectangle 28,86 31,100" -draw "rectangle 424,86 427,100" \
    -fill none -stroke "$green_mid" -strokewidth 2.4 \
    -draw "path 'M 40,18 L 52,22 L 52,30 C 52,37 47,41 40,44 C 33,41 28,37 28,30 L 28,22 Z' polyline 34,31 38,35 46,26" \
    "$backup"
bold_text "$backup" 18 "$green_text" 62 20 "一键备份还原"
text "$backup" 12 "$grey_text" 180 25 "备份系统和个人资料，出现问题时一键还原"
bold_text "$backup" 14 "$green_text" 38 86 "个人资料备份"
text "$backup" 12 "$grey_text" 140 88 "我的文档、收藏夹和桌面"
bold_text "$backup" 14 "$green_text" 434 86 "系统备份与还原"
text "$backup" 12 "$grey_text" 550 88 "在下次启动时备份或还原系统分区"
# The three groups of the left half; their status lines are written below the names.
for group in "128:我的文档" "192:收藏夹" "256:桌面（当前用户和公用）"; do
    top=${group%%:*}
    convert "$backup" -fill "$green_pale" -stroke "$green_line" -draw "roundrectangle 48,$top 88,$((top + 32)) 6,6" \
        -fill "$green_mid" -stroke none -draw "rectangle 58,$((top + 9)) 78,$((top + 12))" \
        -draw "rectangle 58,$((top + 17)) 78,$((top + 20))" -draw "rectangle 58,$((top + 25)) 72,$((top + 28))" "$backup"
    bold_text "$backup" 13 "$green_text" 104 "$((top - 2))" "${group#*:}"
done
save "$backup" backup_bg

# ---- the share window, 445 x 300 --------------------------------------------------------------
share="$work/share_bg.png"
convert -size 445x34 gradient:"$green_top"-"$green_bottom" \( -size 445x266 xc:"$body" \) -append \
    -fill white -stroke "$green_line" -strokewidth 1 -draw "rectangle 7,39 433,289" \
    -fill none -stroke white -strokewidth 1.4 \
    -draw "circle 19,17 19,19 circle 30,11 30,13 circle 30,23 30,25 line 21,16 28,12 line 21,18 28,22" \
    -stroke "$green_dark" -strokewidth 1 -draw "rectangle 0,0 444,299" "$share"
bold_text "$share" 14 white 42 9 "分享给好友"
crop "$share" 410 1 34 29 "$work/share_close_base.png"
save "$share" share_bg
convert "$work/share_close_base.png" -stroke white -strokewidth 1.6 -fill none \
    -draw "line 12,10 22,20 line 22,10 12,20" "$work/share_close.png"
convert "$work/share_close_base.png" -fill "$red" -draw "rectangle 0,0 33,28" -stroke white -strokewidth 1.6 \
    -fill none -draw "line 12,10 22,20 line 22,10 12,20" "$work/share_close_hot.png"
save "$work/share_close.png" share_close
save "$work/share_close_hot.png" share_close_hot

# ---- the tray animation: the program icon with a download badge whose arrow moves down -----------
for frame in 1 2 3 4; do
    for size in 32 16; do
        convert "$root/resources/qingwei.ico[0]" -filter Lanczos -resize 64x64 "$work/tray_base.png"
        dy=$(((frame - 1) * 4 - 6))
        convert "$work/tray_base.png" -fill "$orange_bottom" -stroke white -strokewidth 3 -draw "circle 46,46 46,25" \
            \( -size 64x64 xc:none -fill none -stroke white -strokewidth 5 \
               -draw "line 46,$((38 + dy)) 46,$((54 + dy)) polyline 38,$((47 + dy)) 46,$((55 + dy)) 54,$((47 + dy))" \
               \( -size 64x64 xc:none -fill white -draw "circle 46,46 46,29" \) -compose DstIn -composite \) \
            -compose Over -composite -filter Lanczos -resize ${size}x${size} "$work/tray${frame}_$size.png"
    done
    convert "$work/tray${frame}_32.png" "$work/tray${frame}_16.png" "$out/tray$frame.ico"
done

# ---- the personal-data step and the one-key page's buttons and toggles ---------------------------
group_picture() {  # group_picture NAME CAPTION: 163 x 40, the status line is written below the caption
    local target="$work/$1.png"
    convert -size 163x40 xc:white -fill "$green_pale" -stroke "$green_line" -draw "roundrectangle 0,0 162,39 6,6" \
        -fill "$green_mid" -stroke none -draw "roundrectangle 10,8 34,32 4,4" \
        -fill white -draw "rectangle 16,14 28,17" -draw "rectangle 16,21 28,24" "$target"
    # A caption too long for the 111 pixels right of the mark is set smaller until it fits,
    # never cut off at the picture's edge.
    local size=13 width
    while :; do
        width=$(convert -font "$font" -pointsize "$size" label:"$2" -format %w info:)
        [ "$width" -le 111 ] || [ "$size" -le 9 ] && break
        size=$((size - 1))
    done
    [ "$width" -le 111 ] || { echo "make_skin: caption '$2' does not fit its picture" >&2; exit 1; }
    bold_text "$target" "$size" "$green_text" 48 $((5 + (13 - size) / 2)) "$2"
    save "$target" "$1"
}
group_picture group_docs "我的文档"
group_picture group_fav "收藏夹"
group_picture group_desk "桌面（当前用户和公用）"
convert -size 38x18 xc:white -fill "$green_mid" -stroke none -draw "roundrectangle 0,0 37,17 8,8" \
    -fill white -draw "circle 28,9 28,3" "$work/toggle_on.png"
save "$work/toggle_on.png" toggle_on
convert -size 38x18 xc:white -fill '#c5cec9' -stroke none -draw "roundrectangle 0,0 37,17 8,8" \
    -fill white -draw "circle 9,9 9,3" "$work/toggle_off.png"
save "$work/toggle_off.png" toggle_off
action_button wiz_backup 203 43 "备份并进入下一步" 16
small_button() {  # small_button NAME CAPTION: normal, hover and busy looks, 120 x 32
    for look in normal hot busy; do
        local top=$green_top bottom=$green_bottom target="$work/$1.png" caption=$2
        [ "$look" = hot ] && top='#3cc27b' bottom="$green_mid" target="$work/${1}_hot.png"
        [ "$look" = busy ] && top='#c9d2cd' bottom='#aab6af' target="$work/${1}_busy.png" caption="请稍候..."
        button_face 120 32 "$top" "$bottom" 5 "$work/face.png"
        convert -size 120x32 xc:white "$work/face.png" -composite "$target"
        bold_text "$target" 14 white 0 7 "$caption" North
    done
    save "$work/$1.png" "$1"
    save "$work/${1}_hot.png" "${1}_hot"
    save "$work/${1}_busy.png" "${1}_busy"
}
small_button key_backup "备份资料"
small_button key_restore "还原资料"
small_button sys_backup "一键备份系统"
small_button sys_restore "一键还原系统"

# ---- the confirmation dialog TForm4, 465 x 280 -----------------------------------------------------
dialog_bg() {  # dialog_bg NAME TITLE
    local target="$work/$1.png"
    convert -size 465x34 gradient:"$green_top"-"$green_bottom" \( -size 465x246 xc:white \) -append \
        -fill "$body" -stroke none -draw "rectangle 1,220 463,278" \
        -fill none -stroke "$green_dark" -strokewidth 1 -draw "rectangle 0,0 464,279" "$target"
    bold_text "$target" 14 white 14 9 "$2"
    save "$target" "$1"
}
dialog_bg confirm_backup_bg "一键备份系统"
dialog_bg confirm_restore_bg "一键还原系统"
convert -size 465x34 gradient:"$green_top"-"$green_bottom" "$work/dlg_head.png"
crop "$work/dlg_head.png" 432 0 33 29 "$work/dlg_close_base.png"
convert "$work/dlg_close_base.png" -stroke white -strokewidth 1.6 -fill none \
    -draw "line 11,10 21,20 line 21,10 11,20" "$work/dlg_close.png"
convert "$work/dlg_close_base.png" -fill "$red" -draw "rectangle 0,0 32,28" -stroke white -strokewidth 1.6 \
    -fill none -draw "line 11,10 21,20 line 21,10 11,20" "$work/dlg_close_hot.png"
save "$work/dlg_close.png" dlg_close
save "$work/dlg_close_hot.png" dlg_close_hot
dialog_button() {  # dialog_button NAME W H CAPTION TOP BOTTOM HOT_TOP HOT_BOTTOM INK
    for look in normal hot; do
        local top=$5 bottom=$6 target="$work/$1.png"
        [ "$look" = hot ] && top=$7 bottom=$8 target="$work/${1}_hot.png"
        button_face "$2" "$3" "$top" "$bottom" 5 "$work/face.png"
        convert -size "${2}x${3}" xc:"$body" "$work/face.png" -composite "$target"
        bold_text "$target" 13 "$9" 0 "$((($3 - 13) / 2 - 1))" "$4" North
    done
    save "$work/$1.png" "$1"
    save "$work/${1}_hot.png" "${1}_hot"
}
dialog_button dlg_backup 100 32 "立即备份" "$orange_top" "$orange_bottom" "$orange_hot_top" "$orange_hot_bottom" white
dialog_button dlg_restore 100 32 "立即还原" "$orange_top" "$orange_bottom" "$orange_hot_top" "$orange_hot_bottom" white
dialog_button dlg_cancel 100 32 "取消" '#f4f6f5' '#dfe5e1' '#ffffff' '#e9eeeb' "$grey_text"
dialog_button dlg_browse 55 24 "浏览..." "$green_top" "$green_bottom" '#3cc27b' "$green_mid" white

# ---- the environment check page ----------------------------------------------------------------
convert -size 769x5 xc:white -fill "$green_line" -draw "rectangle 0,2 768,2" "$work/check_line.png"
save "$work/check_line.png" check_line
convert -size 4x259 xc:white -fill "$green_line" -draw "rectangle 1,0 2,258" "$work/check_divider.png"
save "$work/check_divider.png" check_divider
heading() {  # heading NAME W CAPTION
    convert -size "${2}x17" xc:white -fill "$green_mid" -draw "rectangle 0,2 3,14" "$work/$1.png"
    bold_text "$work/$1.png" 13 "$green_text" 10 1 "$3"
    save "$work/$1.png" "$1"
}
heading check_head_items 159 "电脑环境检测"
heading check_head_steps 159 "检测项目"
heading check_head_facts 159 "电脑信息"
check_item() {  # check_item NAME CAPTION GLYPH
    local target="$work/$1.png"
    convert -size 159x42 xc:white -fill "$green_pale" -stroke "$green_line" -draw "roundrectangle 0,0 158,41 6,6" \
        -fill "$green_mid" -stroke none -draw "circle 21,21 21,8" \
        -fill none -stroke white -strokewidth 2 -draw "stroke-linecap round $3" "$target"
    bold_text "$target" 13 "$green_text" 42 12 "$2"
    save "$target" "$1"
}
check_item check_system "系统检测" "roundrectangle 14,15 28,25 2,2 line 18,28 24,28"
check_item check_partitions "分区检测" "circle 21,21 21,14 line 21,21 21,14 line 21,21 27,24"
check_item check_server "服务器检测" "circle 21,21 21,14 line 14,21 28,21 line 21,14 21,28"
convert -size 209x11 xc:white -fill '#e3ebe6' -stroke none -draw "roundrectangle 0,0 208,10 5,5" "$work/check_bar.png"
save "$work/check_bar.png" check_bar
# The fill is one column, stretched to the progress.
convert -size 1x11 gradient:"$green_top"-"$green_bottom" "$work/check_bar_fill.png"
save "$work/check_bar_fill.png" check_bar_fill
mark() {  # mark NAME FILL DRAW
    convert -size 21x21 xc:white -fill "$2" -stroke none -draw "circle 10,10 10,1" \
        -fill none -stroke white -strokewidth 2 -draw "stroke-linecap round $3" "$work/$1.png"
    save "$work/$1.png" "$1"
}
mark check_mark '#c5cec9' "line 6,10 14,10"
mark check_mark_ok "$green_mid" "polyline 6,10 9,14 15,7"
mark check_mark_fail "$red" "line 7,7 14,14 line 14,7 7,14"
action_button check_next 203 43 "下一步" 18
action_button check_retry 203 43 "重新检测" 18
button_face 203 43 '#d5ddd8' '#b9c4be' 6 "$work/face.png"
convert -size 203x43 xc:white "$work/face.png" -composite "$work/check_next_wait.png"
bold_text "$work/check_next_wait.png" 18 white 0 11 "正在检测..." North
save "$work/check_next_wait.png" check_next_wait

# ---- the catalogue list's download button, 88 x 33 ------------------------------------------------
for look in normal hot; do
    top=$green_top bottom=$green_bottom target="$work/download_button.png"
    [ "$look" = hot ] && top=$orange_top bottom=$orange_bottom target="$work/download_button_hot.png"
    button_face 88 33 "$top" "$bottom" 5 "$work/face.png"
    convert -size 88x33 xc:white "$work/face.png" -composite "$target"
    bold_text "$target" 14 white 0 8 "立即下载" North
done
save "$work/download_button.png" download_button
save "$work/download_button_hot.png" download_button_hot

# ---- the resource script -------------------------------------------------------------------------
{
    echo "// Generated by tools/skin/make_skin.sh: the skin's pictures under the names the controls use."
    echo "LANGUAGE LANG_NEUTRAL, SUBLANG_NEUTRAL"
    for f in "$out"/*.png; do
        b=$(basename "$f" .png)
        echo "$(tr '[:lower:]' '[:upper:]' <<<"$b") PNG \"skin/$b.png\""
    done
    for f in "$out"/*.ico; do
        b=$(basename "$f" .ico)
        echo "$(tr '[:lower:]' '[:upper:]' <<<"$b") ICON \"skin/$b.ico\""
    done
} >"$out/skin.rc"
echo "wrote $(ls "$out" | wc -l) files to $out"
