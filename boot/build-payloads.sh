#!/bin/bash
# Builds the boot payloads from the pinned Debian packages, the same bytes on every run:
#   NT5/LDR nvldr, PLD/LDR rvldr     GRUB 2 loader: 8 KiB head + GRUB core image
#   NT6/MBR nvldr.mbr, PLD/MBR rvldr.mbr   the head alone (boot-sector file for BOOTMGR)
#   NT5/IMA Novari.ima, PLD/IMA RV.ima     FAT image: Linux kernel + initramfs
#   EFI/SHIM shimx64.efi, EFI/GRUB grubx64.efi   Microsoft-signed shim, Debian-signed GRUB (gcdx64)
#   EFI/KERN vmlinuz, EFI/INRD initrd.xz         Debian-signed amd64 kernel + its initramfs
#   EFI/OCFG, EFI/RCFG grub.cfg                  the one-shot and the restore entry's GRUB configuration
#   MANIFEST                               sha256 of each payload
# usage: build-payloads.sh --out DIR [--runner FILE] [--imaging-tool FILE | --imaging-dir DIR]
#                          [--imaging-work DIR] [--work DIR] [--debs DIR]
# The runner (/sbin/qwrunner) is built from boot/runner unless --runner names a built one.
# The imaging programs /sbin/qwghost and /sbin/mkntfs are built by boot/imaging/build-static.sh
# (its libraries cached in --imaging-work, default build/imaging-static) unless
# --imaging-dir DIR names a folder that build already filled. --imaging-tool FILE puts a
# single program in as /sbin/qwghost instead; the boot tests give their test tool, and such
# a folder is marked TEST-IMAGING-TOOL: it is for tests only, never the product's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
out= runner= ghost= imaging= work=$repo/build/boot/work debs=$repo/build/boot/debs
imaging_work=$repo/build/imaging-static
while [ $# -gt 0 ]; do
    case "$1" in
        --out) out=$2; shift 2;;
        --runner) runner=$2; shift 2;;
        --imaging-tool) ghost=$2; shift 2;;
        --imaging-dir) imaging=$2; shift 2;;
        --imaging-work) imaging_work=$2; shift 2;;
        --work) work=$2; shift 2;;
        --debs) debs=$2; shift 2;;
        *) echo "build-payloads: unknown argument $1" >&2; exit 2;;
    esac
done
[ -n "$out" ] || { echo "usage: build-payloads.sh --out DIR [--runner FILE] [--imaging-tool FILE | --imaging-dir DIR] [--imaging-work DIR] [--work DIR] [--debs DIR]" >&2; exit 2; }
[ -z "$ghost" ] || [ -z "$imaging" ] || { echo "build-payloads: --imaging-tool and --imaging-dir exclude each other" >&2; exit 2; }
if [ -n "$imaging" ]; then
    for f in qwghost mkntfs; do
        [ -f "$imaging/$f" ] || { echo "build-payloads: no $imaging/$f (boot/imaging/build-static.sh $imaging)" >&2; exit 2; }
    done
    ghost=$imaging/qwghost
fi
for f in "$runner" "$ghost"; do [ -z "$f" ] || [ -f "$f" ] || { echo "build-payloads: no file $f" >&2; exit 2; }; done
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1700000000}
export TZ=UTC LC_ALL=C
umask 022

"$here/fetch-debs.sh" "$debs"
rm -rf "$work"; mkdir -p "$work/pkg" "$out"
if [ -z "$runner" ]; then
    "$here/runner/build-runner.sh" "$work/qwrunner"
    runner=$work/qwrunner
fi
if [ -z "$ghost" ] && [ -z "$imaging" ]; then
    "$here/imaging/build-static.sh" "$work/imaging" --work "$imaging_work" >&2
    imaging=$work/imaging ghost=$work/imaging/qwghost
fi
while read -r pin ver file; do
    dpkg-deb -x "$debs/$file" "$work/pkg/${pin%%:*}"
done < "$debs/resolved.list"
pkg=$work/pkg
kdir=$(ls -d "$pkg"/linux-image-*-686)
kver=$(ls "$kdir/lib/modules")
ekdir=$(ls -d "$pkg"/linux-image-*-amd64)
ekver=$(ls "$ekdir/lib/modules")
grubdir=$pkg/grub-pc-bin/usr/lib/grub/i386-pc

# ---------- loaders ----------
nasm -f bin -o "$work/ldrhead.ovl" "$here/ldrhead.asm"
make_head() { # LETTERS(NV|RV) OUT: g2ldr.mbr + entry patch, searching for <LETTERS>LDR
    python3 - "$grubdir/g2ldr.mbr" "$work/ldrhead.ovl" "$1" "$2" <<'PY'
import sys
mbr, ovl, letters, out = bytearray(open(sys.argv[1], 'rb').read()), open(sys.argv[2], 'rb').read(), sys.argv[3], sys.argv[4]
assert len(mbr) == 8192 and len(ovl) == 8192, "unexpected g2ldr.mbr size"
for i, b in enumerate(ovl):
    if b:
        assert mbr[i] == 0, "entry patch overlaps g2ldr.mbr code at 0x%x" % i
        mbr[i] = b
assert mbr[0:2] == b'\xeb\x5e', "g2ldr.mbr does not start with its known jump"
mbr[0:2] = b'\xeb\x06'
# The partition search compares the loader's name in three spellings: "G2LDR      " (FAT
# 8.3 entries) and "g2ldr" (NTFS and ext2, compared case-blind).
n = 0
for old, new in ((b'G2LDR', letters.upper().encode() + b'LDR'), (b'g2ldr', letters.lower().encode() + b'ldr')):
    n += mbr.count(old)
    mbr = mbr.replace(old, new)
assert n == 4 and b'G2LDR' not in mbr.upper(), "loader name found %d times, expected 4" % n
open(out, 'wb').write(mbr)
PY
}
grubmk=$pkg/grub-common/usr/bin/grub-mkimage
export LD_LIBRARY_PATH=$pkg/libdevmapper1.02.1/lib/x86_64-linux-gnu
mkdir -p "$out/NT5" "$out/NT6" "$out/PLD"
for s in "NV one-shot /Novari.ima NT5/LDR NT6/MBR" "RV restore-entry /RV.ima PLD/LDR PLD/MBR"; do
    set -- $s
    # comments stay out: GRUB's built-in line parser knows no comment syntax
    sed -e '/^#/d' -e "s|@SET@|$2|g" -e "s|@IMAGE@|$3|g" "$here/grub-embed.cfg.in" > "$work/$1.cfg"
    "$grubmk" -d "$grubdir" -O i386-pc -o "$work/$1-core.img" -c "$work/$1.cfg" -p / \
        biosdisk part_msdos fat ntfs loopback search probe linux16 echo sleep reboot serial terminal
    make_head "$1" "$out/$5"
    cat "$out/$5" "$work/$1-core.img" > "$out/$4"
done

# ---------- the boot-time screen ----------
# Its glyphs (exactly the characters of the screen's texts) from the pinned Chinese font, two
# sizes, and the program's picture from its icon (src/boottime/screen_font.h, screen_draw.h).
screen=$work/screen
mkdir -p "$screen"
font=$pkg/fonts-wqy-zenhei/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc
for s in "large 34" "normal 20"; do
    set -- $s
    python3 "$here/screen/make-glyphs.py" --font "$font" --points "$2" --out "$screen/$1.glyphs" \
        "$repo/src/boottime/screen_texts.h" "$repo/src/boottime/screen_draw.h" "$repo/src/boottime/tool_progress.cpp" 2>/dev/null
done
bash "$here/screen/make-picture.sh" "$repo/resources/qingwei.ico" 48 "$screen/picture"

# ---------- initramfs ----------
# The same programs for both kernels (i386, which the amd64 kernel runs through its IA32
# emulation); the drivers are each kernel's own, since every module is signed for its build.
make_initramfs() { # KERNEL_DIR KERNEL_VERSION OUT MODULE...
    local kd=$1 kv=$2 outf=$3; shift 3
    local ird=$work/initramfs-$kv
    rm -rf "$ird"
    mkdir -p "$ird"/{bin,sbin,usr/bin,usr/sbin,dev,proc,sys,mnt,tmp,run,lib/i386-linux-gnu,etc}
    cp "$pkg/busybox-static/bin/busybox" "$ird/bin/busybox"
    cp "$pkg/ntfs-3g/bin/ntfs-3g" "$ird/bin/ntfs-3g"
    cp -L "$pkg/libntfs-3g89/lib/i386-linux-gnu/libntfs-3g.so.89" "$ird/lib/i386-linux-gnu/"
    cp "$pkg/libc6/lib/i386-linux-gnu/libc.so.6" "$ird/lib/i386-linux-gnu/"
    cp "$pkg/libc6/lib/i386-linux-gnu/ld-linux.so.2" "$ird/lib/i386-linux-gnu/"
    ln -s i386-linux-gnu/ld-linux.so.2 "$ird/lib/ld-linux.so.2"
    ln -s busybox "$ird/bin/sh"
    mknod -m 600 "$ird/dev/console" c 5 1 2>/dev/null || true
    install -m 755 "$here/init.sh" "$ird/init"
    install -m 755 "$runner" "$ird/sbin/qwrunner"
    [ -z "$ghost" ] || install -m 755 "$ghost" "$ird/sbin/qwghost"
    [ -z "$imaging" ] || install -m 755 "$imaging/mkntfs" "$ird/sbin/mkntfs"
    mkdir -p "$ird/etc/qw-screen"
    cp "$screen"/* "$ird/etc/qw-screen/"

    local kmod=$kd/lib/modules/$kv need m
    depmod -b "$kd" "$kv"
    need=$(python3 - "$kmod/modules.dep" "$@" <<'PY'
import sys, os
dep = {}
for line in open(sys.argv[1]):
    path, _, rest = line.partition(':')
    dep[os.path.basename(path).split('.ko')[0].replace('-', '_')] = (path, rest.split())
out = set()
for m in sys.argv[2:]:
    key = m.replace('-', '_')
    if key not in dep:
        sys.exit("module %s not in this kernel" % m)
    path, deps = dep[key]
    out.add(path); out.update(deps)
print("\n".join(sorted(out)))
PY
)
    if echo "$need" | grep -E '/usb/|usb-storage|uas|hci_hcd|virtio'; then
        echo "build-payloads: a USB or virtio module slipped into the RAM disk" >&2; exit 1
    fi
    mkdir -p "$ird/lib/modules/$kv"
    for m in $need; do
        mkdir -p "$ird/lib/modules/$kv/$(dirname "$m")"
        cp "$kmod/$m" "$ird/lib/modules/$kv/$m"
    done
    cp "$kmod"/modules.builtin* "$kmod/modules.order" "$ird/lib/modules/$kv/"
    depmod -b "$ird" "$kv"
    rm -f "$ird/lib/modules/$kv"/*.bin
    printf '%s\n' "$@" > "$ird/etc/qw-modules"
    echo "$kv" > "$ird/etc/qw-kernel"

    find "$ird" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    (cd "$ird" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort |
        cpio --quiet -o -H newc --reproducible -R 0:0) | xz -9e --check=crc32 -T1 > "$outf"
}

# Disk and file-system drivers only (no USB, no network): the RAM disk reads the PC's disks.
disk_mods="ahci ata_piix ata_generic pata_ali pata_amd pata_atiixp pata_efar pata_it8213 pata_it821x
      pata_jmicron pata_marvell pata_oldpiix pata_rdc pata_sch pata_serverworks pata_sis pata_via
      sata_nv sata_promise sata_sil sata_sis sata_uli sata_via nvme sd_mod
      vfat nls_ascii nls_cp437 nls_cp936 nls_utf8 nls_iso8859-1 fuse"
make_initramfs "$kdir" "$kver" "$work/initrd.xz" $disk_mods edd
# UEFI: EDD is BIOS-only; efivarfs reaches the firmware's variables.
make_initramfs "$ekdir" "$ekver" "$work/efi-initrd.xz" $disk_mods efivarfs

# ---------- RAM-disk images ----------
cp "$kdir/boot/vmlinuz-$kver" "$work/vmlinuz"
touch -d "@$SOURCE_DATE_EPOCH" "$work/vmlinuz" "$work/initrd.xz"
bytes=$(( $(stat -c %s "$work/vmlinuz") + $(stat -c %s "$work/initrd.xz") ))
kib=$(( (bytes / 1024 + 256 + 63) / 64 * 64 ))   # files + directory/FAT slack, 64 KiB steps
for s in "one-shot NT5/IMA" "restore-entry PLD/IMA"; do
    set -- $s
    img=$out/$2
    printf '%s\n' "$1" > "$work/QWSET"
    touch -d "@$SOURCE_DATE_EPOCH" "$work/QWSET"
    rm -f "$img"
    mkfs.fat -C --invariant -i 51570001 -n QWBOOT -s 32 "$img" "$kib" >/dev/null
    for f in vmlinuz initrd.xz QWSET; do
        MTOOLS_SKIP_CHECK=1 mcopy -m -i "$img" "$work/$f" "::$f"
    done
done
[ "$(stat -c %s "$out/NT5/IMA")" -le $((16 * 1024 * 1024)) ] || { echo "build-payloads: image over 16 MB" >&2; exit 1; }
echo "build-payloads: vmlinuz $(stat -c %s "$work/vmlinuz"), initrd.xz $(stat -c %s "$work/initrd.xz"), RAM-disk image $(stat -c %s "$out/NT5/IMA") bytes" >&2

# ---------- UEFI set ----------
# shim starts grubx64.efi from its own folder; Debian's gcdx64 image (not grubx64, which
# prefers a \EFI\debian\grub.cfg of a Linux on the same ESP) then runs $cmdpath/grub.cfg.
mkdir -p "$out/EFI"
cp "$pkg/shim-signed/usr/lib/shim/shimx64.efi.signed" "$out/EFI/SHIM"
cp "$pkg/grub-efi-amd64-signed/usr/lib/grub/x86_64-efi-signed/gcdx64.efi.signed" "$out/EFI/GRUB"
cp "$ekdir/boot/vmlinuz-$ekver" "$out/EFI/KERN"
cp "$work/efi-initrd.xz" "$out/EFI/INRD"
for s in "one-shot once OCFG" "restore-entry rv RCFG"; do
    set -- $s
    sed -e '/^#/d' -e "s|@SET@|$1|g" -e "s|@DIR@|/EFI/qingwei/$2|g" "$here/grub-efi.cfg.in" > "$out/EFI/$3"
done
touch -d "@$SOURCE_DATE_EPOCH" "$out"/EFI/*
efi_set=0
for f in SHIM GRUB KERN INRD OCFG; do efi_set=$(( efi_set + $(stat -c %s "$out/EFI/$f") )); done
# Most Windows ESPs keep 60-70 MB free, and the staging checks the room before it writes.
[ "$efi_set" -le $((18 * 1024 * 1024)) ] || { echo "build-payloads: a UEFI set is over 18 MiB ($efi_set bytes)" >&2; exit 1; }
echo "build-payloads: UEFI set: shim $(stat -c %s "$out/EFI/SHIM"), GRUB $(stat -c %s "$out/EFI/GRUB")," \
     "vmlinuz $(stat -c %s "$out/EFI/KERN"), initrd.xz $(stat -c %s "$out/EFI/INRD"), in all $efi_set bytes" >&2

# ---------- manifest ----------
(cd "$out" && for p in NT5/LDR NT5/IMA NT6/MBR PLD/LDR PLD/IMA PLD/MBR EFI/SHIM EFI/GRUB EFI/KERN EFI/INRD EFI/OCFG EFI/RCFG; do
    sha256sum "$p"; done) > "$out/MANIFEST"
if [ -f "$debs/PIN-DRIFT" ]; then
    echo "build-payloads: WARNING: bytes differ from the pin in packages.lock:" >&2
    sed 's/^/  /' "$debs/PIN-DRIFT" >&2
    cp "$debs/PIN-DRIFT" "$out/PIN-DRIFT"
else
    rm -f "$out/PIN-DRIFT"
fi
# The static tool of --imaging-dir is the product's own; only a tool handed in alone is a test's.
if [ -n "$ghost" ] && [ -z "$imaging" ]; then
    echo "built with the imaging tool $ghost: for tests only" > "$out/TEST-IMAGING-TOOL"
else
    rm -f "$out/TEST-IMAGING-TOOL"
fi
ls -l "$out"/*/* | awk '{print $5, $NF}'
