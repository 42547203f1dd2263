#!/usr/bin/env bash
# Builds the RAM system's imaging programs, static i386 Linux, into OUTDIR:
#   OUTDIR/qwghost   the boot-time imaging tool (wimlib + libntfs-3g + libxml2 inside)
#   OUTDIR/mkntfs    ntfs-3g's formatter, which qwghost runs before a restore
# usage: build-static.sh OUTDIR [--work DIR]     (work folder default: build/imaging-static)
# Inputs are pinned in sources.lock and fetched with apt only; the libraries are built once
# and kept in the work folder (stamp files), so a second run only relinks qwghost.
# Reproducible: fixed SOURCE_DATE_EPOCH, relative file names, no build id, stripped.
# The programs cannot run on this 64-bit host, only in the RAM system (or qemu).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out= work=$repo/build/imaging-static
while [ $# -gt 0 ]; do
    case "$1" in
        --work) work=$2; shift 2;;
        -*) echo "build-static: unknown argument $1" >&2; exit 2;;
        *) [ -z "$out" ] || { echo "usage: $0 OUTDIR [--work DIR]" >&2; exit 2; }; out=$1; shift;;
    esac
done
[ -n "$out" ] || { echo "usage: $0 OUTDIR [--work DIR]" >&2; exit 2; }
out=$(realpath -m "$out")
mkdir -p "$work"
work=$(cd "$work" && pwd)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1700000000}
export TZ=UTC LC_ALL=C
umask 022
log() { echo "build-static: $*" >&2; }
run_logged() { # LOGFILE COMMAND...: quiet unless it fails
    local logf=$1; shift
    "$@" >"$logf" 2>&1 || { tail -40 "$logf" >&2; log "failed: $* (log: $logf)"; exit 1; }
}

# ---------- fetch (apt only; files already in the cache are kept) ----------
dl=$work/dl
mkdir -p "$dl"
declare -A pin
while read -r line; do
    [ -n "$line" ] && [ "${line#\#}" = "$line" ] || continue
    pin=${line%%=*} ver=${line#*=}
    name=${pin%%:*} kind=${pin#*:}
    pin[$name]=$ver
    plain=${ver#*:}   # file names carry no epoch
    if [ "$kind" = source ]; then
        dsc=$dl/${name}_$plain.dsc
        # a .dsc alone is not a finished download: check for its debian tarball as well
        if [ ! -f "$dsc" ] || ! ls "$dl/${name}_$plain".debian.tar.* >/dev/null 2>&1; then
            (cd "$dl" && { apt-get source -qq --download-only "$name=$ver" >/dev/null 2>&1 ||
                { apt-get update -qq && apt-get source -qq --download-only "$name=$ver" >/dev/null; }; }) ||
                { log "cannot fetch source $name=$ver (pinned in $here/sources.lock)"; exit 1; }
        fi
    else
        deb=$dl/${name}_${plain}_$kind.deb
        if [ ! -f "$deb" ]; then
            (cd "$dl" && { apt-get download -qq "$name:$kind=$ver" >/dev/null 2>&1 ||
                { apt-get update -qq && apt-get download -qq "$name:$kind=$ver" >/dev/null; }; }) ||
                { log "cannot fetch $name:$kind=$ver (pinned in $here/sources.lock)"; exit 1; }
        fi
    fi
done < "$here/sources.lock"

cflags="-m32 -march=i686 -Os -ffunction-sections -fdata-sections -fno-ident -ffile-prefix-map=$work=."
# Cross mode: this host cannot run the i386 test programs configure would otherwise try.
cross=(--build=x86_64-linux-gnu --host=i686-linux-gnu)
tools=(CC="gcc -m32" AR=ar RANLIB=ranlib STRIP=strip)

unpack() { # NAME: Debian's source with its patches applied, into $work/src/NAME
    local name=$1 plain=${pin[$1]#*:}
    rm -rf "$work/src/$name" && mkdir -p "$work/src"
    run_logged "$work/src/$name.unpack.log" dpkg-source --no-check -x "$dl/${name}_$plain.dsc" "$work/src/$name"
}

# ---------- libxml2: the parser alone (no ICU, lzma, zlib, python, network) ----------
xml=$work/src/libxml2
if [ ! -f "$work/libxml2.stamp" ] || [ "$(cat "$work/libxml2.stamp")" != "${pin[libxml2]}" ]; then
    log "building libxml2 ${pin[libxml2]}"
    unpack libxml2
    # Debian's patches touch Makefile.am; its own build regenerates the scripts too
    (cd "$xml" && run_logged "$work/libxml2.autoreconf.log" autoreconf -fi)
    (cd "$xml" && run_logged "$work/libxml2.configure.log" ./configure "${cross[@]}" "${tools[@]}" \
        CFLAGS="$cflags" --disable-shared --enable-static --without-icu --without-python --without-lzma \
        --without-zlib --without-http --without-ftp --without-debug --without-catalog --without-docbook \
        --without-legacy --without-modules --without-readline --without-history)
    run_logged "$work/libxml2.make.log" nice make -C "$xml" -j2 libxml2.la
    echo "${pin[libxml2]}" > "$work/libxml2.stamp"
fi

# ---------- ntfs-3g: libntfs-3g and mkntfs (not the FUSE driver: the RAM disk has Debian's) ----------
ntfs=$work/src/ntfs-3g
if [ ! -f "$work/ntfs-3g.stamp" ] || [ "$(cat "$work/ntfs-3g.stamp")" != "${pin[ntfs-3g]}" ]; then
    log "building ntfs-3g ${pin[ntfs-3g]}"
    unpack ntfs-3g
    # the orig tarball has no configure script; Debian's build regenerates it the same way
    (cd "$ntfs" && run_logged "$work/ntfs-3g.autoreconf.log" autoreconf -fi)
    (cd "$ntfs" && run_logged "$work/ntfs-3g.configure.log" ./configure "${cross[@]}" "${tools[@]}" \
        CFLAGS="$cflags" --disable-shared --enable-static --disable-ntfs-3g --disable-plugins \
        --disable-crypto --disable-extras --disable-ldconfig --disable-mtab --without-uuid --without-hd \
        --with-fuse=internal)
    run_logged "$work/ntfs-3g.make.log" nice make -C "$ntfs/libntfs-3g" -j2 libntfs-3g.la
    # -all-static: libtool's spelling of a fully static program
    run_logged "$work/mkntfs.make.log" nice make -C "$ntfs/ntfsprogs" -j2 mkntfs \
        LDFLAGS="-all-static -Wl,--gc-sections -Wl,--build-id=none"
    echo "${pin[ntfs-3g]}" > "$work/ntfs-3g.stamp"
fi

# ---------- wimlib: Debian's static archive ----------
wim=$work/wimlib
if [ ! -f "$work/wimlib.stamp" ] || [ "$(cat "$work/wimlib.stamp")" != "${pin[libwim-dev]}" ]; then
    rm -rf "$wim" && mkdir -p "$wim"
    dpkg-deb -x "$dl/libwim-dev_${pin[libwim-dev]#*:}_i386.deb" "$wim/pkg"
    cp "$wim/pkg/usr/include/wimlib.h" "$wim/pkg/usr/lib/i386-linux-gnu/libwim.a" "$wim/"
    echo "${pin[libwim-dev]}" > "$work/wimlib.stamp"
fi

# ---------- qwghost ----------
src=$(cd "$repo/src" && pwd)
runner=$(cd "$here/../runner" && pwd)
sources=(
  "$here"/ghost_main.cpp "$here"/ghost_plan.cpp "$here"/in_place_removal.cpp "$here"/image_ops.cpp "$here"/partition_io.cpp
  "$here"/image_seal.cpp "$here"/image_check.cpp "$here"/digest.cpp "$here"/boot_sector.cpp
  "$runner"/linux_disks.cpp "$runner"/linux_volume.cpp "$runner"/partition_table.cpp "$runner"/file_system.cpp
  "$src"/boottime/boot_log.cpp "$src"/boottime/regf.cpp "$src"/boottime/volume_paths.cpp
  "$src"/boottime/windows_letters.cpp
  "$src"/bootjob/job_line.cpp "$src"/bootjob/drive_letters.cpp "$src"/bootjob/ghost_numbering.cpp "$src"/bootjob/disk_identity.cpp "$src"/bootjob/job_targets.cpp
  "$src"/bootjob/ghost_args.cpp "$src"/bootjob/cp936.cpp "$src"/bootjob/cp936_table.cpp "$src"/bootjob/utf8.cpp
  "$src"/bootjob/name_case.cpp "$src"/bootjob/job_attempts.cpp
)
flags=(-m32 -march=i686 -std=c++20 -Os -Wall -Wextra -ffunction-sections -fdata-sections -fno-ident
       -ffile-prefix-map="$repo"=. -I"$here" -I"$runner" -I"$src" -I"$wim")
objdir=$work/qwghost-obj
rm -rf "$objdir" && mkdir -p "$objdir"
objs=()
for s in "${sources[@]}"; do
    obj=$objdir/$(basename "$(dirname "$s")")_$(basename "$s" .cpp).o
    nice g++ "${flags[@]}" -c "$s" -o "$obj"
    objs+=("$obj")
done
# Library order: wimlib calls libntfs-3g and libxml2. The map file shows what got in.
(cd "$objdir" && nice g++ -m32 -static -Os -Wl,--gc-sections -Wl,--build-id=none -Wl,--hash-style=gnu \
    -Wl,-Map=qwghost.map "${objs[@]##*/}" "$wim/libwim.a" "$ntfs/libntfs-3g/.libs/libntfs-3g.a" \
    "$xml/.libs/libxml2.a" -lpthread -lm -o qwghost)
if grep -qE '^ *\.text\.fuse_|libfuse|mount_image\.o' "$objdir/qwghost.map"; then
    log "FUSE code was linked into qwghost"; exit 1
fi
mkdir -p "$out"
strip -s -R .comment -R .note.gnu.build-id -o "$out/qwghost" "$objdir/qwghost"
strip -s -R .comment -R .note.gnu.build-id -o "$out/mkntfs" "$ntfs/ntfsprogs/mkntfs"
touch -d "@$SOURCE_DATE_EPOCH" "$out/qwghost" "$out/mkntfs"
for f in qwghost mkntfs; do
    file "$out/$f" | grep -q 'statically linked' || { log "$f is not static"; exit 1; }
    echo "$f $(stat -c %s "$out/$f") bytes, $(xz -9e --check=crc32 -T1 -c "$out/$f" | wc -c) xz"
done
