#!/usr/bin/env bash
# qwsim catalogue as a catalogue maintainer uses it: every entry with its fields, the
# refused ones named with the reason, and the exit codes.
set -u
qwsim=$1
minisign=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # name expected actual
    if [ "$2" == "$3" ]; then echo "PASS $1"; else echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}
hash=$(printf 'x' | sha256sum | cut -c1-64)

# Code page 936 on the wire: the names are written with iconv.
{
    printf 'Win7 旗舰版|HTTP://S/A.JPG|http://s/a.gho|3.2G|e|X64|Win7.GHO|说明|64位|%s\r\n' "$hash"
    printf '\r\n'
    printf 'XP|http://s/b.jpg|NO|1G|e|X86|xp.gho|d|b\r\n'
} | iconv -f UTF-8 -t GB18030 >"$work/good.txt"
out=$("$qwsim" catalogue "$work/good.txt")
check "usable exit" 0 $?
check "first entry" "entry 201|  0 name:         Win7 旗舰版|  1 picture:      http://s/a.jpg" "$(head -3 <<<"$out" | paste -sd'|')"
check "file name kept" "  6 file name:    Win7.GHO" "$(grep '6 file name' <<<"$out" | head -1)"
check "checksum" "  sha-256: $hash|  sha-256: none" "$(grep 'sha-256' <<<"$out" | paste -sd'|')"
check "second entry numbered after the empty line" "entry 203" "$(grep '^entry' <<<"$out" | tail -1)"
check "no entry" "  not downloadable (field 2 is \"no\" or missing)" "$(grep 'not downloadable' <<<"$out")"
check "every entry's file name judged" "  file name: accepted|  file name: accepted" "$(grep 'file name:' <<<"$out" | grep -v '6 file' | paste -sd'|')"
check "summary" "2 entries, 0 refused" "$(tail -1 <<<"$out")"

printf 'Evil|http://s/e.jpg|http://s/e.gho|t|e|X86|..\\Windows\\e.gho|d|b\r\nFtp|p|ftp://s/f.gho|t|e|X86|f.gho|d|b\r\n' >"$work/bad.txt"
out=$("$qwsim" catalogue "$work/bad.txt")
check "refused exit" 1 $?
check "refusals" "  refused: the file name is not a plain name that the job line can carry|  refused: the download address is not http or https" \
    "$(grep 'refused:' <<<"$out" | paste -sd'|')"

# The hash's place: a last field of 64 hex digits is the hash even when empty fields before it
# were dropped; a mistyped hash (63 digits) or a tenth field that is no hash refuses the entry;
# a not-downloadable entry still gets its file name judged.
{
    printf 'Short|http://s/a.jpg|http://s/a.gho|t|e|X64|a.gho|||%s\r\n' "$hash"
    printf 'Typo|http://s/b.jpg|http://s/b.gho|t|e|X64|b.gho|d|b|%s\r\n' "${hash:1}"
    printf 'Text|http://s/c.jpg|http://s/c.gho|t|e|X64|c.gho|d|b|sha256 later\r\n'
    printf 'Off|http://s/d.jpg|no|t|e|X64|..\\d.gho|d|b\r\n'
} >"$work/hash.txt"
out=$("$qwsim" catalogue "$work/hash.txt")
check "hash cases exit" 1 $?
check "hash verdicts" "  sha-256: $hash|  sha-256: refused, the hash field is not 64 hex digits|  sha-256: refused, the hash field is not 64 hex digits|  sha-256: none" \
    "$(grep 'sha-256:' <<<"$out" | paste -sd'|')"
check "hash refusals" "  downloadable|  refused: the SHA-256 field is not 64 hex digits|  refused: the SHA-256 field is not 64 hex digits|  not downloadable (field 2 is \"no\" or missing)" \
    "$(grep -E '^  (downloadable|refused:|not downloadable)' <<<"$out" | paste -sd'|')"
check "a moved-up hash is no other field" "  7 description:  " "$(grep '7 description' <<<"$out" | head -1)"
check "a not-downloadable entry's file name judged" "  file name: refused, not a plain name that the job line can carry" \
    "$(grep 'file name:' <<<"$out" | grep -v '6 file' | tail -1)"

printf '\r\n\n\r\n' >"$work/blank.txt"
out=$("$qwsim" catalogue "$work/blank.txt")
check "only empty lines exit" 1 $?
check "only empty lines say the server check fails" "the catalogue has only empty lines: the program's server check fails" "$out"

: >"$work/empty.txt"
"$qwsim" catalogue "$work/empty.txt" >/dev/null
check "empty exit" 1 $?
"$qwsim" catalogue "$work/none.txt" >/dev/null
check "unreadable exit" 2 $?

# --key: the signature beside the file, made by minisign as a maintainer makes it.
"$minisign" -G -W -p "$work/k.pub" -s "$work/k.key" >/dev/null </dev/null
"$minisign" -G -W -p "$work/other.pub" -s "$work/other.key" >/dev/null </dev/null
key=$(tail -1 "$work/k.pub")
id=$(head -1 "$work/k.pub" | awk '{print $NF}')
sign() {  # file key comment [extra option]
    "$minisign" -S ${4:-} -s "$2" -m "$1" -t "$3" >/dev/null </dev/null
}
cp "$work/good.txt" "$work/signed.txt"
printf 'Vista|http://s/c.jpg|http://s/c.gho|1G|e|X86|c.gho|d|b\r\n' >>"$work/signed.txt"
sign "$work/signed.txt" "$work/k.key" "qingwei-catalogue seq=12"
out=$("$qwsim" catalogue "$work/signed.txt" --key "$key")
check "signed exit (an entry without its hash)" 1 $?
check "good signature" "signature: good, key $id, sequence 12" "$(head -1 <<<"$out")"
check "a signed catalogue's entry needs its hash" \
    "  refused: no SHA-256 field, which every downloadable entry of a signed catalogue needs" \
    "$(grep 'refused:' <<<"$out")"
check "a not-downloadable entry needs none" "3 entries, 1 refused" "$(tail -1 <<<"$out")"
out=$("$qwsim" catalogue "$work/signed.txt" --key "$work/k.pub")
check "the key's file" "signature: good, key $id, sequence 12" "$(head -1 <<<"$out")"

cp "$work/good.txt" "$work/hashed.txt"  # Win7 with its hash, XP not downloadable
sign "$work/hashed.txt" "$work/k.key" "qingwei-catalogue seq=13" -l
out=$("$qwsim" catalogue "$work/hashed.txt" --key "$key")
check "legacy signature, every entry hashed: exit" 0 $?
check "legacy signature" "signature: good, key $id, sequence 13" "$(head -1 <<<"$out")"

cp "$work/signed.txt" "$work/changed.txt"
cp "$work/signed.txt.minisig" "$work/changed.txt.minisig"
printf 'x' >>"$work/changed.txt"
cp "$work/signed.txt" "$work/nosig.txt"
cp "$work/signed.txt" "$work/other.txt"
sign "$work/other.txt" "$work/other.key" "qingwei-catalogue seq=12"
cp "$work/signed.txt" "$work/plain.txt"
sign "$work/plain.txt" "$work/k.key" "spring update"
cp "$work/signed.txt" "$work/mangled.txt"
sed '2s/^R/!/' "$work/signed.txt.minisig" >"$work/mangled.txt.minisig"
other_id=$(head -1 "$work/other.pub" | awk '{print $NF}')
while IFS='|' read -r name file keyarg expected; do
    out=$("$qwsim" catalogue "$work/$file" --key "$keyarg")
    check "$name: exit" 1 $?
    check "$name" "$expected" "$(head -2 <<<"$out" | paste -sd'|')"
done <<EOF2
one byte changed|changed.txt|$key|signature: refused, the signature does not match the file|the program says: 错误：服务器的系统列表签名无效，已拒绝使用！
signature missing|nosig.txt|$key|signature: refused, cannot read $work/nosig.txt.minisig|the program says: 错误：服务器的系统列表没有签名，已拒绝使用！
another key|other.txt|$key|signature: refused, signed with another key (key id $other_id, expected $id)|the program says: 错误：服务器的系统列表签名无效，已拒绝使用！
not the catalogue's trusted comment|plain.txt|$key|signature: refused, the trusted comment is not "qingwei-catalogue seq=N": "spring update"|the program says: 错误：服务器的系统列表签名无效，已拒绝使用！
malformed signature|mangled.txt|$key|signature: refused, malformed signature: the second line is not a signature in base64|the program says: 错误：服务器的系统列表签名无效，已拒绝使用！
no usable key|signed.txt|RWQnot-a-key|signature: refused, the key is not a minisign public key (nor a file holding one)|the program says: 错误：没有可用的系统列表签名公钥，无法检测！
EOF2
exit $fail
