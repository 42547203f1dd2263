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

now() { date +%s.%N; }
since() { python3 -c "print(f'{$(now) - $1:.2f}')"; }
fresh_target() { rm -f "$work/target.img"; truncate -s "${part_mib}M" "$work/target.img"; }
# Each returns its seconds; a failing tool ends the benchmark.
dump_ours() { rm -f "$work/ours.wim"; local s; s=$(now)
    "$qwimage" capture "$part" "$work/ours.wim" -z3 2>/dev/null; since "$s"; }
dump_wimlib() { rm -f "$work/wimlib.wim"; local s; s=$(now)
    wimcapture "$part" "$work/wimlib.wim" --compress=LZX --threads="$threads" --check --config="$cfg" >/dev/null
    sync "$work/wimlib.wim"; since "$s"; }
verify_wimlib() { local s; s=$(now); wimverify "$work/wimlib.wim" >/dev/null; since "$s"; }
dump_partclone() { rm -f "$work/partclone.img"; local s; s=$(now)
    partclone.ntfs -q -c -s "$part" -O "$work/partclone.img" >/dev/null 2>&1
    sync "$work/partclone.img"; since "$s"; }
restore_ours() { fresh_target; local s; s=$(now)
    "$qwimage" apply "$work/ours.wim" "$work/target.img" 2>/dev/null; sync "$work/target.img"; since "$s"; }
restore_wimlib() { fresh_target; local s; s=$(now)
    mkntfs -F -Q -q "$work/target.img" 2>/dev/null
    wimapply "$work/wimlib.wim" 1 "$work/target.img" >/dev/null; sync "$work/target.img"; since "$s"; }
restore_partclone() { fresh_target; local s; s=$(now)
    partclone.ntfs -q -r -s "$work/partclone.img" -O "$work/target.img" >/dev/null 2>&1
    sync "$work/target.img"; since "$s"; }
# The restored partition must list the same files, sizes and times as the source.
listing() { ntfsls -R -l "$1" 2>/dev/null | md5sum; }
source_listing=$(listing "$part")
check_restore() {
    [ "$(listing "$work/target.img")" = "$source_listing" ] ||
        { echo "the partition restored by $1 differs from the source"; exit 1; }
}

declare -A best
keep_best() {  # keep_best NAME SECONDS
    best[$1]=$(python3 -c "print(f'{min(${best[$1]:-1e9}, $2):.2f}')")
}
tools=(ours wimlib partclone)
for round in $(seq "$rounds"); do
    order=("${tools[@]}")
    [ $((round % 2)) = 0 ] && order=(partclone wimlib ours)
    line="  round $round:"
    for t in "${order[@]}"; do
        d=$(dump_$t); keep_best "dump_$t" "$d"; line+=" $t dump ${d}s"
        if [ "$t" = wimlib ]; then v=$(verify_wimlib); keep_best verify_wimlib "$v"; line+=" (wimverify ${v}s)"; fi
        line+=","
    done
    for t in "${order[@]}"; do
        r=$(restore_$t); keep_best "restore_$t" "$r"; line+=" $t restore ${r}s,"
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
dump_wv=$(add "${best[dump_wimlib]}" "${best[verify_wimlib]}")
restore_wv=$(add "${best[restore_wimlib]}" "${best[verify_wimlib]}")
echo
echo "== imaging: ${part_mib} MiB partition, $files files, ${used:-?} in use; best of $rounds rounds, $threads threads"
printf '  %-26s %10s %10s %14s\n' tool "dump s" "restore s" "image MiB"
printf '  %-26s %10s %10s %14s\n' "qwimage (-z3, LZX)" "${best[dump_ours]}" "${best[restore_ours]}" "$(mib "$(stat -c %s "$work/ours.wim")")"
printf '  %-26s %10s %10s %14s\n' "wimcapture/wimapply (LZX)" "${best[dump_wimlib]}" "${best[restore_wimlib]}" "$(mib "$(stat -c %s "$work/wimlib.wim")")"
printf '  %-26s %10s %10s %14s\n' "  + wimverify" "$dump_wv" "$restore_wv" ""
printf '  %-26s %10s %10s %14s\n' "partclone.ntfs" "${best[dump_partclone]}" "${best[restore_partclone]}" "$(mib "$(stat -c %s "$work/partclone.img")")"
echo "RESULT dump:    ours = $(ratio "${best[dump_wimlib]}" "${best[dump_ours]}")x wimlib's speed (goal >= 0.9), $(ratio "$dump_wv" "${best[dump_ours]}")x wimlib + wimverify, $(ratio "${best[dump_partclone]}" "${best[dump_ours]}")x partclone's"
echo "RESULT restore: ours = $(ratio "${best[restore_wimlib]}" "${best[restore_ours]}")x wimlib's speed (goal >= 0.9), $(ratio "$restore_wv" "${best[restore_ours]}")x wimlib + wimverify, $(ratio "${best[restore_partclone]}" "${best[restore_ours]}")x partclone's"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
