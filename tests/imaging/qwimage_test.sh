#!/usr/bin/env bash
# qwimage on partition files: an NTFS volume with what Windows keeps on a system partition
# round-trips exactly; damaged and foreign images, and an image that is not the one a digest
# names, are refused with the target unchanged; a capture that cannot finish keeps the old
# image; capture and verify give the file's SHA-256. Usage: qwimage_test.sh QWIMAGE NTFS_FILL [CASE]
# CASE: roundtrip, damage or dump (all when not given).
set -euo pipefail
qwimage="$1"
fill="$2"
only="${3:-all}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A partition file of SIZE made NTFS as if it began at sector START of its disk.
ntfs_partition() { # FILE SIZE START
    truncate -s "$2" "$1"
    mkntfs -F -Q -q -p "$3" -H 255 -S 63 "$1" >/dev/null 2>&1
}
# Everything wimlib sees of a volume: names, short names, attributes, security descriptors,
# reparse data, times, every stream's hash and size. Offsets in the listing's own capture
# and hard-link group numbers (inode numbers) are the listing's, not the volume's.
listing() { # PARTITION OUT
    wimcapture "$1" "$2.wim" --compress=none >/dev/null 2>&1
    wimdir "$2.wim" 1 --detailed | grep -v -e '^Offset in WIM' -e '^Link Group ID' -e '^Compressed size' >"$2"
    rm -f "$2.wim"
}
hidden_sectors() { od -An -tu4 -j 28 -N 4 "$1" | tr -d ' '; }
expect_refused() { # WHAT IMAGE REASON-PIECE
    local what="$1" image="$2" piece="$3" err
    if err="$("$qwimage" verify "$image" 2>&1)"; then fail "$what: verify passed"; fi
    grep -q -- "$piece" <<<"$err" || fail "$what: verify said '$err', not '$piece'"
    [ "$(wc -l <<<"$err")" = 1 ] || fail "$what: more than one line: $err"
    local before after
    before="$(sha256sum <target.img)"
    if "$qwimage" apply "$image" target.img >apply.out 2>&1; then fail "$what: apply passed"; fi
    grep -q -- "$piece" apply.out || fail "$what: apply said '$(tail -1 apply.out)', not '$piece'"
    after="$(sha256sum <target.img)"
    [ "$before" = "$after" ] || fail "$what: the target changed"
}
digest_of() { echo "sha256:$(sha256sum <"$1" | cut -d' ' -f1)"; }

if [ "$only" = all ] || [ "$only" = roundtrip ]; then
    # The source lies at sector 2048 of its disk; the target at sector 4096 of another and
    # holds FAT: the restore must format it NTFS for its own place.
    ntfs_partition source.img 128M 2048
    "$fill" source.img
    "$qwimage" capture source.img image.gho -z1 >/dev/null 2>&1
    [ ! -e image.gho.qwnew ] || fail "roundtrip: the temporary image stayed"
    "$qwimage" list image.gho >list.txt
    grep -q '^1: "image.gho", .* NTFS boot code$' list.txt || fail "roundtrip: list says $(cat list.txt)"
    truncate -s 96M target.img
    mkfs.fat -F 32 -h 4096 target.img >/dev/null
    "$qwimage" apply image.gho target.img 2>/dev/null || fail "roundtrip: apply failed"
    listing source.img source.txt
    listing target.img target.txt
    diff -u source.txt target.txt >diff.txt || fail "roundtrip: the volumes differ: $(head -20 diff.txt)"
    for item in 'Short Name          = "PROGRA~1"' 'Reparse Tag' 'Zone.Identifier' 'FILE_ATTRIBUTE_SPARSE_FILE' \
                'Uncompressed size = 4294967296 bytes' '한국어_ไทย_😀.txt' 'FILE_ATTRIBUTE_HIDDEN'; do
        grep -q -- "$item" target.txt || fail "roundtrip: the listing lacks $item"
    done
    [ "$(hidden_sectors target.img)" = 4096 ] || fail "roundtrip: hidden sectors $(hidden_sectors target.img), not 4096"
    # The boot code after the parameter block is the source's; the parameters are the target's.
    cmp -s <(tail -c +85 <(head -c 8192 source.img)) <(tail -c +85 <(head -c 8192 target.img)) ||
        fail "roundtrip: the boot code is not the source's"
    [ "$(ntfscat target.img /big/sparse.bin | tail -c 3)" = end ] || fail "roundtrip: the sparse file's end is lost"
    [ "$(du -k target.img | cut -f1)" -lt 65536 ] || fail "roundtrip: the sparse file was written out"
fi

if [ "$only" = all ] || [ "$only" = damage ]; then
    ntfs_partition small.img 64M 2048
    "$fill" small.img --no-sparse
    # Incompressible data past 10 MiB: the integrity table has two chunks.
    head -c 12000000 /dev/urandom >random.bin
    ntfscp -q small.img random.bin random.bin
    "$qwimage" capture small.img good.gho >/dev/null 2>&1
    digest="$("$qwimage" verify good.gho)" || fail "damage: the good image does not verify"
    [ "$digest" = "$(digest_of good.gho)" ] || fail "damage: verify gives $digest, not $(digest_of good.gho)"
    ntfs_partition target.img 64M 63
    read -r blob_at xml_at integrity_at size < <(python3 - good.gho <<'PY'
import struct, sys
h = open(sys.argv[1], 'rb').read(208)
region = lambda at: struct.unpack_from('<QQ', h, at)
print(region(48)[1], region(72)[1], region(124)[1], len(open(sys.argv[1], 'rb').read()))
PY
)
    flip() { # IMAGE OFFSET
        python3 -c 'import sys; f=open(sys.argv[1],"r+b"); f.seek(int(sys.argv[2])); b=f.read(1); f.seek(int(sys.argv[2])); f.write(bytes([b[0]^0x10]))' "$1" "$2"
    }
    # what:offset:reason (wimlib lays the chunks from the header's end: 10 MiB each)
    cases=(
        "resource data:$((size / 3)):damaged.*chunk 1 of 2"
        "blob table:$((blob_at + 10)):damaged.*chunk 2 of 2"
        "header's unused bytes:180:check value differs"
        "image count:44:check value differs"
        "XML data:$((xml_at + 200)):check value differs"
        "integrity table's hash:$((integrity_at + 14)):damaged.*chunk 1 of 2"
        "integrity table's chunk count:$((integrity_at + 4)):integrity table is invalid"
    )
    for c in "${cases[@]}"; do
        what=${c%%:*} rest=${c#*:}
        cp good.gho bad.gho
        flip bad.gho "${rest%%:*}"
        expect_refused "flipped byte in the $what" bad.gho "${rest#*:}"
    done
    # Whole, but not the image the digest names; the digest named is the one taken.
    "$qwimage" capture small.img other.gho >/dev/null 2>&1
    before="$(sha256sum <target.img)"
    "$qwimage" apply other.gho target.img "$(digest_of good.gho)" >apply.out 2>&1 && fail "damage: another image applied"
    grep -q "not the image the job was staged with (its SHA-256 is $(digest_of other.gho | cut -c8-)" apply.out ||
        fail "damage: another image: $(tail -1 apply.out)"
    [ "$before" = "$(sha256sum <target.img)" ] || fail "damage: another image changed the target"
    "$qwimage" apply good.gho target.img 1 "$(digest_of good.gho)" 2>/dev/null || fail "damage: the named image did not apply"
    head -c $((size - 1000)) good.gho >bad.gho
    expect_refused "truncated" bad.gho "cut short"
    cp good.gho bad.gho && printf 'x' >>bad.gho
    expect_refused "trailing byte" bad.gho "follow"
    head -c 500000 /dev/urandom >bad.gho
    expect_refused "foreign file" bad.gho "no WIM image"
    wimcapture small.img bad.gho --check >/dev/null 2>&1
    expect_refused "an image of another maker" bad.gho "no check value"
    "$qwimage" apply good.gho target.img 2>/dev/null || fail "damage: the good image did not apply"
    "$qwimage" apply good.gho target.img 7 >/dev/null 2>&1 && fail "damage: partition 7 of a one-partition image applied"
    # A run cut short leaves a half-written volume; running again gives the whole image.
    dd if=/dev/zero of=target.img bs=1M seek=8 count=16 conv=notrunc status=none
    "$qwimage" apply good.gho target.img 2>/dev/null || fail "damage: the repeated apply failed"
    listing small.img small.txt
    listing target.img target.txt
    diff -q small.txt target.txt >/dev/null || fail "damage: the repeated apply differs from the source"
    ntfs_partition tiny.img 8M 2048
    before="$(sha256sum <tiny.img)"
    err="$("$qwimage" apply good.gho tiny.img 2>&1)" && fail "damage: a too small partition was written"
    grep -q 'too small' <<<"$err" || fail "damage: too small partition: $err"
    [ "$before" = "$(sha256sum <tiny.img)" ] || fail "damage: the too small partition changed"
fi

if [ "$only" = all ] || [ "$only" = dump ]; then
    ntfs_partition small.img 64M 2048
    "$fill" small.img --no-sparse
    head -c 3000000 /dev/urandom >random.bin
    ntfscp -q small.img random.bin random.bin
    digest="$("$qwimage" capture small.img QWOSBAK.GHO -z3 2>/dev/null)"
    [ "$digest" = "$(digest_of QWOSBAK.GHO)" ] || fail "dump: capture gives $digest, not $(digest_of QWOSBAK.GHO)"
    old="$(sha256sum <QWOSBAK.GHO)"
    ntfscp -q small.img random.bin more.bin
    # The file system full: writes past 1 MB fail as on a full disk.
    if (trap '' XFSZ; ulimit -f 1024; "$qwimage" capture small.img QWOSBAK.GHO -z3 2>err.txt); then
        fail "dump: a capture that could not be written succeeded"
    fi
    grep -q 'old image is kept' err.txt || fail "dump: the reason is $(cat err.txt)"
    [ "$old" = "$(sha256sum <QWOSBAK.GHO)" ] || fail "dump: the old image changed"
    [ ! -e QWOSBAK.GHO.qwnew ] || fail "dump: the temporary image stayed"
    "$qwimage" verify QWOSBAK.GHO || fail "dump: the old image no longer verifies"
    # A stale temporary file of a cut-off run does not disturb the next capture.
    echo stale >QWOSBAK.GHO.qwnew
    "$qwimage" capture small.img QWOSBAK.GHO -z3 >/dev/null 2>&1 || fail "dump: the capture after a cut-off one failed"
    [ "$old" != "$(sha256sum <QWOSBAK.GHO)" ] || fail "dump: the new capture did not replace the image"
    "$qwimage" list QWOSBAK.GHO | grep -q '^compression LZX' || fail "dump: -z3 is not LZX"
fi

[ "$failures" = 0 ] && echo "qwimage tests ($only): passed"
exit $((failures > 0))
