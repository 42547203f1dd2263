#!/usr/bin/env bash
# qwsim catalogue as a catalogue maintainer uses it: every entry with its fields, the
# refused ones named with the reason, and the exit codes.
set -u
qwsim=$1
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
check "summary" "2 entries, 0 refused" "$(tail -1 <<<"$out")"

printf 'Evil|http://s/e.jpg|http://s/e.gho|t|e|X86|..\\Windows\\e.gho|d|b\r\nFtp|p|ftp://s/f.gho|t|e|X86|f.gho|d|b\r\n' >"$work/bad.txt"
out=$("$qwsim" catalogue "$work/bad.txt")
check "refused exit" 1 $?
check "refusals" "  refused: the file name is not a plain name that the job line can carry|  refused: the download address is not http or https" \
    "$(grep 'refused:' <<<"$out" | paste -sd'|')"

: >"$work/empty.txt"
"$qwsim" catalogue "$work/empty.txt" >/dev/null
check "empty exit" 1 $?
"$qwsim" catalogue "$work/none.txt" >/dev/null
check "unreadable exit" 2 $?
exit $fail
