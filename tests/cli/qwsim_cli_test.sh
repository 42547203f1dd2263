#!/usr/bin/env bash
# qwsim as a person uses it: create machines, start, version, reg, and clear errors.
set -u
qwsim=$1
profiles=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # name expected actual
    if [ "$2" == "$3" ]; then echo "PASS $1"; else echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}

"$qwsim" new --profile "$profiles/win7-boot-partition.json" --dir "$work/w7" >/dev/null
check "new exit" 0 $?
out=$("$qwsim" start --machine "$work/w7")
check "start WorkDir" "WorkDir=E:\\QWGhost" "$(grep '^WorkDir=' <<<"$out")"
check "start DataBakDir" "DataBakDir=E:\\QWGhost\\资料备份" "$(grep '^DataBakDir=' <<<"$out")"
check "start version" "VersionLabel=程序版本：2.1.1.1001" "$(grep '^VersionLabel=' <<<"$out")"
check "folders made" yes "$([ -d "$work/w7/volumes/disk1p1/QWGhost/SystemBak" ] && echo yes)"
check "shortcut made" yes "$([ -f "$work/w7/volumes/disk0p2/Users/Public/Desktop/青苇一键重装系统.lnk" ] && echo yes)"
check "stats page logged" 1 "$(grep -c '^navigate http.*/tj111.html$' "$work/w7/events.log")"

"$qwsim" new --profile "$profiles/server81-reports-62.json" --dir "$work/s81" >/dev/null
check "version" "6|Windows8.1|X64" "$("$qwsim" version --machine "$work/s81" | paste -sd'|')"
check "reg string" "6.3" "$("$qwsim" reg --machine "$work/s81" 'HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion' CurrentVersion)"
check "reg short root" "" "$("$qwsim" reg --machine "$work/s81" 'HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion' CurrentVersion)"
check "reg dword" "1" "$("$qwsim" reg --machine "$work/s81" 'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Disk\Enum' Count --dword)"

printf '{"windows": {"major": 5, "minor": 1}, "disks": [' >"$work/bad.json"
err=$("$qwsim" new --profile "$work/bad.json" --dir "$work/bad" 2>&1)
check "bad profile exit" 2 $?
check "bad profile one line" 1 "$(wc -l <<<"$err")"
check "bad profile names file" yes "$(grep -q "bad.json: not valid JSON" <<<"$err" && echo yes)"

err=$("$qwsim" start --machine "$work/nowhere" 2>&1)
check "missing machine exit" 2 $?
check "missing machine names file" yes "$(grep -q "nowhere/machine.json: no simulated machine" <<<"$err" && echo yes)"
err=$("$qwsim" new --profile "$work/absent.json" --dir "$work/x" 2>&1)
check "missing profile exit" 2 $?
check "missing profile named" yes "$(grep -q "absent.json: cannot be read" <<<"$err" && echo yes)"
"$qwsim" frobnicate >/dev/null 2>&1
check "unknown command exit" 2 $?
exit $fail
