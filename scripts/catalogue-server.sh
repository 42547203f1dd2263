#!/bin/bash
# A local catalogue server for the program: nginx on a free loopback port serving
# <base>/soft/xitongbiao.txt in the program's catalogue format (code page 936, CR LF), a
# JPEG picture per entry (made at start with ImageMagick) and a small stand-in image per
# entry whose SHA-256 the catalogue's tenth field carries. Used by scripts/run.sh and the
# Wine walk (scripts/test-wine-walk.sh).
#
#   catalogue-server.sh start DIR   makes DIR, starts nginx, prints the base address
#   catalogue-server.sh stop DIR    stops it (DIR stays)
#   catalogue-server.sh fail DIR    every request under /soft/ answers 503 from now on
#   catalogue-server.sh mend DIR    serves again
#
# DIR afterwards holds base.txt (the base address), catalogue.pub (the minisign public key
# the catalogue is signed with: the program takes its second line as --server-key=...,
# catalogue.key beside it), entries.txt (one line per entry:
# file name, picture colour, image path, SHA-256), www/ (what is served), the logs, and
# nginx.pid. Settings: QW_CATALOGUE_IMAGE_KIB (size of each stand-in image, default
# 4096) and QW_CATALOGUE_RATE (each image connection's pace, nginx limit_rate, default
# 512k; at most two connections per image are served at once, so a download shows its
# progress for a few seconds).
set -euo pipefail

usage() { echo "usage: $0 start|stop|fail|mend DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
mkdir -p "$2"
dir="$(cd "$2" && pwd)"

# name | picture colour | file name | right-top | arch | description
# (texts in UTF-8 here; the catalogue is written in code page 936)
entries() {
    cat <<'ENTRIES'
Windows 7 旗舰版 64位|#c8402c|QW_WIN7_X64.GHO|推荐|X64|纯净安装，适合大多数电脑
Windows 10 专业版 64位|#2c9c4c|QW_WIN10_X64.GHO|新版|X64|新电脑首选，驱动齐全
Windows XP 专业版 32位|#2c5cc8|QW_WINXP_X86.GHO|经典|X86|老电脑专用，占用资源少
ENTRIES
}

running() { [ -s "$dir/nginx.pid" ] && kill -0 "$(cat "$dir/nginx.pid")" 2>/dev/null; }

make_files() {  # make_files BASE
    local base=$1 www="$dir/www" kib="${QW_CATALOGUE_IMAGE_KIB:-4096}"
    rm -rf "$www" && mkdir -p "$www/soft/111" "$www/pic" "$www/img"
    : >"$dir/entries.txt"
    local catalogue="$dir/xitongbiao.utf8" n=0
    : >"$catalogue"
    local name colour file top arch description label picture image hash size
    while IFS='|' read -r name colour file top arch description; do
        n=$((n + 1))
        label="$(tr '[:upper:]' '[:lower:]' <<<"${file%.*}")"
        # The addresses' paths are lower case: the program lower-cases fields 1 and 2.
        picture="pic/$label.jpg"
        image="img/$label.gho"
        # A picture twice the cell's size with a solid field the walk can find on screen.
        convert -size 162x114 "xc:$colour" -fill white -draw 'rectangle 12,78 150,102' \
            -fill "$colour" -font /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc -pointsize 18 -gravity south -annotate +0+12 "QW $n" \
            -quality 90 "$www/$picture"
        # The stand-in image: a recognisable head, then random bytes.
        { printf 'QW stand-in image %s\r\n' "$file"; head -c $((kib * 1024)) /dev/urandom; } >"$www/$image"
        hash="$(sha256sum "$www/$image" | cut -d' ' -f1)"
        size="$(( $(stat -c %s "$www/$image") / 1024 ))KB"
        # Ten fields: name|picture|image|right-top|extra|arch|file name|description|right-bottom|SHA-256
        printf '%s|%s/%s|%s/%s|%s|%s|%s|%s|%s|%s|%s\r\n' "$name" "$base" "$picture" "$base" "$image" "$top" \
            stand-in "$arch" "$file" "$description" "大小：$size" "$hash" >>"$catalogue"
        printf '%s %s %s %s\n' "$file" "$colour" "$www/$image" "$hash" >>"$dir/entries.txt"
    done < <(entries)
    iconv -f UTF-8 -t CP936 "$catalogue" >"$www/soft/xitongbiao.txt"
    rm -f "$catalogue"
    # Signed as a maintainer signs it (README, "Signing the catalogue"), with a key made here
    # at start; the program is given its public key (--server-key). The time as the sequence
    # number: a later server's catalogue is never older than one a PC took before.
    rm -f "$dir/catalogue.pub" "$dir/catalogue.key"
    minisign -G -W -p "$dir/catalogue.pub" -s "$dir/catalogue.key" >/dev/null </dev/null
    minisign -S -s "$dir/catalogue.key" -m "$www/soft/xitongbiao.txt" \
        -t "qingwei-catalogue seq=$(date +%s)" >/dev/null </dev/null
    # The pages the program opens in its browser panes while it works.
    printf '<html><body></body></html>\n' >"$www/tj111.html"
    printf '<html><body style="margin:0;background:#eef5fe;font:12px sans-serif">%s</body></html>\n' \
        "stand-in catalogue server" >"$www/soft/111/ad"
}

start() {
    if running; then cat "$dir/base.txt"; return 0; fi
    mkdir -p "$dir/tmp"
    # nginx's workers run as another user: the files must be readable to them.
    chmod 755 "$dir"
    rm -f "$dir/failing"
    local port
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    local base="http://127.0.0.1:$port"
    make_files "$base"
    chmod -R a+rX "$dir/www"
    cat >"$dir/nginx.conf" <<CONF
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 64; }
http {
  access_log $dir/access.log;
  types { text/plain txt; image/jpeg jpg; text/html html; application/octet-stream gho; }
  client_body_temp_path $dir/tmp; proxy_temp_path $dir/tmp; fastcgi_temp_path $dir/tmp;
  uwsgi_temp_path $dir/tmp; scgi_temp_path $dir/tmp;
  limit_conn_zone \$uri zone=perimage:1m;
  server {
    listen 127.0.0.1:$port;
    root $dir/www;
    location /soft/ { if (-f $dir/failing) { return 503; } }
    location /img/ { limit_rate ${QW_CATALOGUE_RATE:-512k}; limit_conn perimage 2; limit_conn_status 503; }
  }
}
CONF
    /usr/sbin/nginx -e "$dir/error.log" -p "$dir" -c "$dir/nginx.conf"
    local i
    for i in $(seq 50); do
        curl -sf -o /dev/null "$base/soft/xitongbiao.txt" && break
        [ "$i" = 50 ] && { echo "nginx did not answer on $base (see $dir/error.log)" >&2; exit 1; }
        sleep 0.1
    done
    echo "$base" >"$dir/base.txt"
    echo "$base"
}

stop() {
    running || return 0
    local pid
    pid="$(cat "$dir/nginx.pid")"
    kill "$pid" 2>/dev/null || true
    local i
    for i in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    echo "nginx ($pid) did not stop" >&2
    return 1
}

case $action in
    start) start ;;
    stop) stop ;;
    fail) : >"$dir/failing" ;;
    mend) rm -f "$dir/failing" ;;
    *) usage ;;
esac
