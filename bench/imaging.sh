#!/usr/bin/env bash
# The imaging tool against wimlib's own tools and partclone, each measured side by side in
# the same run on the same NTFS partition file, printed as a table and ratios:
#   dump:    qwimage capture -z3  |  wimcapture --compress=LZX --check  |  partclone.ntfs -c
#   restore: qwimage apply        |  mkntfs + wimapply                   |  partclone.ntfs -r
# (goal: ours >= 0.9x wimlib's speed). qwimage seals and verifies the whole image after a
# dump and before a restore, which wimlib's tools don't by default, so wimlib is also timed
# with `wimverify` added (like for like).
# Fair terms: the same compression (LZX at wimlib's default level 50, 32 KiB chunks) and
# thread count (one per CPU: qwimage passes 0, which wimlib takes as the CPU count); every
# timed step ends with `sync FILE` on what it wrote (qwimage fsyncs its image itself); the
# page cache is never dropped: the partition file is warm from being filled, each round
# runs the tools in turn (the order reversed every round) and the best of the rounds counts.
# The partition: a sparse file formatted by `mkntfs -F -Q`, filled without mounting: a
# folder tree written on tmpfs (bench/imaging_tree.py) is captured by wimcapture
# uncompressed and applied onto the file by wimapply in its NTFS-3G mode.
# Usage: bash bench/imaging.sh   (builds qwimage in build/bench, Release; works in a
# temporary folder, about 5x the data size of free space, 3 GB at the defaults)
# Environment (for quick runs): QW_BENCH_PART_MIB (2048), QW_BENCH_FILES (20000),
# QW_BENCH_DATA_MIB (a quarter of the partition), QW_BENCH_ROUNDS (2); QW_BENCH_KEEP=1 keeps
# the work folder (the partition file and the last images) for looking into the phases.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
part_mib=${QW_BENCH_PART_MIB:-2048}
files=${QW_BENCH_FILES:-20000}
data_mib=${QW_BENCH_DATA_MIB:-$((part_mib / 4))}
rounds=${QW_BENCH_ROUNDS:-2}

bash scripts/setup-deps.sh
if ! dpkg-query -W -f='${Status}' partclone 2>/dev/null | grep -q "install ok installed"; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends partclone >/dev/null
fi
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/bench -j2 --target qwimage >/dev/null
qwimage="$root/build/bench/boot/imaging/qwimage"
threads=$(nproc)

work="$(mktemp -d "${TMPDIR:-/tmp}/qw-imgbench.XXXXXX")"
tree="$(mktemp -d /dev/shm/qw-imgbench-tree.XXXXXX 2>/dev/null || mktemp -d "$work/tree.XXXXXX")"
cleanup() { rm -rf "$tree"; [ -n "${QW_BENCH_KEEP:-}" ] || rm -rf "$work"; }
trap cleanup EXIT
part="$work/part.img"
cfg="$work/exclusions.ini"
printf '[ExclusionList]\n\\pagefile.sys\n\\hiberfil.sys\n\\swapfile.sys\n' >"$cfg"

echo "preparing a ${part_mib} MiB NTFS partition file with $files files (~${data_mib} MiB) in $work"
python3 bench/imaging_tree.py "$tree" "$files" $((data_mib << 20))
wimcapture "$tree" "$work/fill.wim" --compress=none >/dev/null
rm -rf "$tree"
truncate -s "${part_mib}M" "$part"
mkntfs -F -Q -q "$part" 2>/dev/null
wimapply "$work/fill.wim" 1 "$part" >/dev/null
rm -f "$work/fill.wim"
sync "$part"

# timed COMMAND...: prints "WALL CPU": its seconds, and the user + system seconds of it and
# its children (less at the mercy of whatever else the machine runs). A failure ends the run.
timed() {
    python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
run = subprocess.run(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
wall = time.monotonic() - start
use = resource.getrusage(resource.RUSAGE_CHILDREN)
if run.returncode:
    sys.exit(f"failed: {' '.join(sys.argv[1:])}\n{run.stderr.decode(errors='replace')[-2000:]}")
print(f"{wall:.2f} {use.ru_utime + use.ru_stime:.2f}")
PY
}
fresh_target() { rm -f "$work/target.img"; truncate -s "${part_mib}M" "$work/target.img"; }
dump_ours() { rm -f "$work/ours.wim"; timed "$qwimage" capture "$part" "$work/ours.wim" -z3; }
dump_wimlib() { rm -f "$work/wimlib.wim"; timed bash -c 'wimcapture "$@" && sync "$2"' _ "$part" "$work/wimlib.wim" \
    --compress=LZX --threads="$threads" --check --config="$cfg"; }
verify_wimlib() { timed wimverify "$work/wimlib.wim"; }
dump_partclone() { rm -f "$work/partclone.img"; timed bash -c 'partclone.ntfs -q -c -s "$1" -O "$2" && sync "$2"' _ \
    "$part" "$work/partclone.img"; }
restore_ours() { fresh_target; timed bash -c '"$1" apply "$2" "$3" && sync "$3"' _ "$qwimage" "$work/ours.wim" "$work/target.img"; }
restore_wimlib() { fresh_target; timed bash -c 'mkntfs -F -Q -q "$2" && wimapply "$1" 1 "$2" && sync "$2"' _ \
    "$work/wimlib.wim" "$work/target.img"; }
restore_partclone() { fresh_target; timed bash -c 'partclone.ntfs -q -r -s "$1" -O "$2" && sync "$2"' _ \
    "$work/partclone.img" "$work/target.img"; }
# The restored partition must list the same files, sizes and times as the source.
listing() { ntfsls -R -l "$1" 2>/dev/null | md5sum; }
source_listing=$(listing "$part")
check_restore() {
    [ "$(listing "$work/target.img")" = "$source_listing" ] ||
        { echo "the partition restored by $1 differs from the source"; exit 1; }
}

declare -A wall cpu
keep_best() {  # keep_best NAME "WALL CPU"
    read -r w c <<<"$2"
    wall[$1]=$(python3 -c "print(f'{min(${wall[$1]:-1e9}, $w):.2f}')")
    cpu[$1]=$(python3 -c "print(f'{min(${cpu[$1]:-1e9}, $c):.2f}')")
}
tools=(ours wimlib partclone)
for round in $(seq "$rounds"); do
    order=("${tools[@]}")
    [ $((round % 2)) = 0 ] && order=(partclone wimlib ours)
    line="  round $round (wall/cpu s):"
    for t in "${order[@]}"; do
        d=$(dump_$t); keep_best "dump_$t" "$d"; line+=" $t dump ${d/ //}"
        if [ "$t" = wimlib ]; then v=$(verify_wimlib); keep_best verify_wimlib "$v"; line+=" (wimverify ${v/ //})"; fi
        line+=","
    done
    for t in "${order[@]}"; do
        r=$(restore_$t); keep_best "restore_$t" "$r"; line+=" $t restore ${r/ //},"
        [ "$round" = 1 ] && check_restore "$t"
    done
    echo "${line%,}"
done

mib() { python3 -c "print(f'{$1 / 1048576:.1f}')"; }
info=$(partclone.info -s "$work/partclone.img" 2>&1 || true)
blocks=$(sed -n 's/^Space in use:.*= *\([0-9]*\) Blocks.*/\1/p' <<<"$info")
block=$(sed -n 's/^Block size: *\([0-9]*\).*/\1/p' <<<"$info")
used="$(mib $((${blocks:-0} * ${block:-0}))) MiB"
add() { python3 -c "print(f'{$1 + $2:.2f}')"; }
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }
for k in dump restore; do
    wall[${k}_wv]=$(add "${wall[${k}_wimlib]}" "${wall[verify_wimlib]}")
    cpu[${k}_wv]=$(add "${cpu[${k}_wimlib]}" "${cpu[verify_wimlib]}")
done
echo
echo "== imaging: ${part_mib} MiB partition, $files files, ${used:-?} in use; best of $rounds rounds, $threads threads"
row() { printf '  %-26s %9s %9s %11s %11s %10s\n' "$@"; }
row tool "dump s" "cpu s" "restore s" "cpu s" "image MiB"
row "qwimage (-z3, LZX)" "${wall[dump_ours]}" "${cpu[dump_ours]}" "${wall[restore_ours]}" "${cpu[restore_ours]}" \
    "$(mib "$(stat -c %s "$work/ours.wim")")"
row "wimcapture/wimapply (LZX)" "${wall[dump_wimlib]}" "${cpu[dump_wimlib]}" "${wall[restore_wimlib]}" \
    "${cpu[restore_wimlib]}" "$(mib "$(stat -c %s "$work/wimlib.wim")")"
row "  + wimverify" "${wall[dump_wv]}" "${cpu[dump_wv]}" "${wall[restore_wv]}" "${cpu[restore_wv]}" ""
row "partclone.ntfs" "${wall[dump_partclone]}" "${cpu[dump_partclone]}" "${wall[restore_partclone]}" \
    "${cpu[restore_partclone]}" "$(mib "$(stat -c %s "$work/partclone.img")")"
for k in dump restore; do
    printf 'RESULT %-8s ours = %sx the speed of wimlib (goal >= 0.9; cpu time %sx), of wimlib + wimverify %sx (cpu %sx), of partclone %sx\n' \
        "$k:" "$(ratio "${wall[${k}_wimlib]}" "${wall[${k}_ours]}")" "$(ratio "${cpu[${k}_wimlib]}" "${cpu[${k}_ours]}")" \
        "$(ratio "${wall[${k}_wv]}" "${wall[${k}_ours]}")" "$(ratio "${cpu[${k}_wv]}" "${cpu[${k}_ours]}")" \
        "$(ratio "${wall[${k}_partclone]}" "${wall[${k}_ours]}")"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
