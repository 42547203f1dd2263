#!/usr/bin/env bash
# Benchmarks of the download engine and of unpacking its archive, each measured side by
# side with the reference tool in the same run, printed as ratios:
#   1. a 1 GiB file from loopback nginx, where the network outruns the disk:
#      1a. into a RAM folder (tmpfs, no disk on either side): engine vs `curl -o` (goal >= 0.95x)
#      1b. onto the disk: the engine syncs its file before it takes its name, so it is set
#          against curl followed by `sync --data` on its file, the same guarantee (goal >= 0.95x),
#          and, for the price of that guarantee, against curl alone
#   2. a 256 MiB file with nginx holding each connection to 20 MB/s across its requests
#      (sendfile off, small output buffers): the engine vs curl's single stream and vs
#      Debian's aria2c with 4 and with 16 connections (goal >= 0.9x aria2c -x16)
#   2b. the same limit with sendfile on, where nginx lets each new range request start with
#      a burst: this figure measures nginx more than the link, kept for comparison only
#   3. a cut half-way (the engine ended), then a resume: bytes fetched twice (goal < 1 MiB)
#   4. the engine's peak memory downloading a 4 GiB file (goal < 64 MiB)
#   5. unpacking the engine's archive: our 7-Zip C decoder vs `7zz x` (goal >= 0.9x)
#   6. the personal-folder backup's copy of 10,000 small files and a 2 GiB file vs `cp -a`
# Usage: bash bench/run.sh [download]   (builds in build/bench, Release; works in a
# temporary folder; with "download" only the engine's download cases 1-4 run)
set -euo pipefail
only="${1:-all}"
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
targets=(xldl qw_bench_fetch)
[ "$only" = download ] || targets+=(qw_engine_archive qw_bench_unpack qw_backup_bench)
cmake --build build/bench -j2 --target "${targets[@]}" >/dev/null
lib="$root/build/bench/engine/libqwxldl.so"
fetch="$root/build/bench/bench/qw_bench_fetch"
unpack="$root/build/bench/bench/qw_bench_unpack"
archive="$root/build/bench/engine/engine.7z"
sevenzip="$(command -v 7zz || command -v 7z)"

work="$(mktemp -d "${TMPDIR:-/tmp}/qw-bench.XXXXXX")"
# nginx's workers run as another user: the files must be readable to them.
chmod 755 "$work"
nginx_pid=""
ram=""
cleanup() {
    [ -z "$ram" ] || rm -rf "$ram"
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/tmp" "$work/out"
echo "preparing files in $work"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/www/1g.bin"
head -c $((256 * 1024 * 1024)) "$work/www/1g.bin" >"$work/www/256m.bin"
truncate -s 4G "$work/www/4g.bin"   # sparse: the server reads zeros fast
# The engine syncs its file before it takes the final name; without this its sync would
# wait behind the writeback of the files just made, which curl never waits for.
sync
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 256; }
http {
  access_log $work/access.log;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    location /files/ { alias $work/www/; }
    # sendfile hands a new request up to a second's worth at once: a burst per request.
    location /burst/ { alias $work/www/; limit_rate 20m; }
    # Small writes, each followed by its pause: the limit holds from a request's first byte.
    location /limited/ { alias $work/www/; limit_rate 20m; sendfile off; output_buffers 2 32k; }
  }
}
CONF
/usr/sbin/nginx -e "$work/error.log" -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
url="http://127.0.0.1:$port"

seconds_of() { sed -n 's/.*seconds \([0-9.]*\).*/\1/p' <<<"$1"; }
curl_seconds() {  # curl_seconds URL
    rm -f "$work/out/curl.bin"
    curl -s -o "$work/out/curl.bin" -w '%{time_total}' "$1"
}
aria2_seconds() {  # aria2_seconds CONNECTIONS URL
    local start
    rm -f "$work/out/aria2.bin" "$work/out/aria2.bin.aria2"
    start=$(date +%s.%N)
    aria2c -q -x "$1" -s "$1" -k 1M --file-allocation=none --allow-overwrite=true \
        -d "$work/out" -o aria2.bin "$2"
    python3 -c "print(f'{$(date +%s.%N) - $start:.3f}')"
}
engine_run() {  # engine_run URL NAME [--stop-at BYTES]
    "$fetch" "$lib" "$1" "$work/out" "$2" "${@:3}"
}
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

echo "== 1. 1 GiB from loopback nginx (best of 2 each, alternating)"
# tmpfs ignores syncs: the engine's own speed, with the disk out of both runs.
ram="$(mktemp -d /dev/shm/qw-bench.XXXXXX)"
best() { python3 -c "print(min($1, $2))"; }
engine_seconds() {  # engine_seconds FOLDER: downloads 1g.bin there, checks it, removes it
    local run e
    rm -f "$1/engine.bin"
    run=$("$fetch" "$lib" "$url/files/1g.bin" "$1" engine.bin) || true
    e=$(seconds_of "$run")
    cmp -s "$work/www/1g.bin" "$1/engine.bin" || { echo "engine's file differs: $run" >&2; exit 1; }
    rm -f "$1/engine.bin"
    echo "$e"
}
curl_into() {  # curl_into FOLDER [sync]: seconds for curl -o, with `sync --data` on its file if asked
    local start
    rm -f "$1/curl.bin"
    start=$(date +%s.%N)
    curl -s -o "$1/curl.bin" "$url/files/1g.bin"
    [ "${2:-}" != sync ] || sync --data "$1/curl.bin"
    python3 -c "print(f'{$(date +%s.%N) - $start:.3f}')"
    rm -f "$1/curl.bin"
}
ram_curl=999999 ram_engine=999999 disk_curl=999999 disk_synced=999999 disk_engine=999999
for round in 1 2; do
    c=$(curl_into "$ram"); e=$(engine_seconds "$ram")
    echo "  round $round, RAM folder: curl ${c}s, engine ${e}s"
    ram_curl=$(best "$ram_curl" "$c"); ram_engine=$(best "$ram_engine" "$e")
    sync
    c=$(curl_into "$work/out"); sync
    s=$(curl_into "$work/out" sync); sync
    e=$(engine_seconds "$work/out"); sync
    echo "  round $round, disk: curl ${c}s, curl + sync --data ${s}s, engine ${e}s"
    disk_curl=$(best "$disk_curl" "$c"); disk_synced=$(best "$disk_synced" "$s"); disk_engine=$(best "$disk_engine" "$e")
done
echo "RESULT 1a: into a RAM folder, engine throughput = $(ratio "$ram_curl" "$ram_engine")x curl's (goal >= 0.95)"
echo "RESULT 1b: onto the disk, engine throughput = $(ratio "$disk_synced" "$disk_engine")x curl + sync --data's (goal >= 0.95); $(ratio "$disk_curl" "$disk_engine")x curl's without the sync (no goal: the disk's speed)"

echo "== 2. 256 MiB, nginx holding each connection to 20 MB/s: engine vs curl and aria2c -x4, -x16"
c=$(curl_seconds "$url/limited/256m.bin")
a4=$(aria2_seconds 4 "$url/limited/256m.bin")
a16=$(aria2_seconds 16 "$url/limited/256m.bin")
cmp -s "$work/www/256m.bin" "$work/out/aria2.bin" || { echo "aria2c's file differs"; exit 1; }
rm -f "$work/out/engine.bin"
run=$(engine_run "$url/limited/256m.bin" engine.bin) || true
e=$(seconds_of "$run")
cmp -s "$work/www/256m.bin" "$work/out/engine.bin" || { echo "engine's file differs: $run"; exit 1; }
echo "  curl ${c}s, aria2c -x4 ${a4}s, aria2c -x16 ${a16}s, engine ${e}s"
echo "RESULT 2: engine = $(ratio "$c" "$e")x curl's, $(ratio "$a4" "$e")x aria2c -x4's, $(ratio "$a16" "$e")x aria2c -x16's throughput (goal >= 0.9x aria2c -x16)"

echo "== 2b. the same limit with sendfile on (a burst per request: measures nginx, not the link)"
c=$(curl_seconds "$url/burst/256m.bin")
a16=$(aria2_seconds 16 "$url/burst/256m.bin")
rm -f "$work/out/engine.bin"
run=$(engine_run "$url/burst/256m.bin" engine.bin) || true
e=$(seconds_of "$run")
cmp -s "$work/www/256m.bin" "$work/out/engine.bin" || { echo "engine's file differs: $run"; exit 1; }
echo "  curl ${c}s, aria2c -x16 ${a16}s, engine ${e}s"
echo "RESULT 2b (burst): engine = $(ratio "$c" "$e")x curl's, $(ratio "$a16" "$e")x aria2c -x16's throughput"

echo "== 3. cut half-way (engine ended at 512 MiB of 1 GiB), then resume"
rm -f "$work/out/engine.bin"*
: >"$work/access.log"
kill -USR1 "$nginx_pid"   # reopen the emptied log
sleep 0.2
engine_run "$url/limited/1g.bin" engine.bin --stop-at $((512 * 1024 * 1024)) >/dev/null
engine_run "$url/limited/1g.bin" engine.bin >/dev/null
cmp -s "$work/www/1g.bin" "$work/out/engine.bin" || { echo "resumed file differs"; exit 1; }
sent=$(awk '$9 == 206 || $9 == 200 { s += $10 } END { printf "%d", s }' "$work/access.log")
twice=$((sent - 1024 * 1024 * 1024))
echo "  nginx sent $sent bytes for a file of $((1024 * 1024 * 1024))"
echo "RESULT 3: bytes fetched twice = $twice ($(python3 -c "print(f'{$twice / 1048576:.2f}')") MiB; goal < 1 MiB)"

echo "== 4. peak memory downloading a 4 GiB file"
rm -f "$work/out/engine.bin"*
out=$(engine_run "$url/files/4g.bin" engine.bin)
peak=$(sed -n 's/.*peak_kib \([0-9]*\).*/\1/p' <<<"$out")
size=$(stat -c %s "$work/out/engine.bin")
rm -f "$work/out/engine.bin"
echo "  $(seconds_of "$out")s, file of $size bytes"
echo "RESULT 4: peak memory = $((peak / 1024)) MiB (goal < 64 MiB)"

[ "$only" = download ] && exit 0

echo "== 5. unpacking the engine's archive ($(stat -c %s "$archive") bytes): one process per unpacking, 100 each"
rounds=100
time_rounds() {  # time_rounds COMMAND...: seconds for $rounds runs
    local start
    start=$(date +%s.%N)
    for _ in $(seq "$rounds"); do "$@" >/dev/null; done
    python3 -c "print(f'{$(date +%s.%N) - $start:.3f}')"
}
ours=$(time_rounds "$unpack" "$archive" "$work/unpack-ours" 1)
theirs=$(time_rounds "$sevenzip" x -y -bso0 -bsp0 -o"$work/unpack-7z" "$archive")
diff -r "$work/unpack-ours" "$work/unpack-7z" >/dev/null || { echo "unpacked files differ"; exit 1; }
inside=$(seconds_of "$("$unpack" "$archive" "$work/unpack-ours" "$rounds")")
echo "  our decoder ${ours}s, 7zz x ${theirs}s (our decoder inside one process: ${inside}s)"
echo "RESULT 5: our unpacking = $(ratio "$theirs" "$ours")x 7-Zip's speed (goal >= 0.9)"

echo "== 6. the personal-folder backup's copy against cp -a"
mkdir -p "$work/backup"
"$root/build/bench/bench/qw_backup_bench" "$work/backup" 2048
