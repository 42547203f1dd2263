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
check "map C D E F" "1:2|1:3|2:1|nil" "$(for l in C D E F; do "$qwsim" map --machine "$work/w7" $l; done | paste -sd'|')"
check "map leaves no temporary letter" 0 "$(cat "$work/w7/state.json" 2>/dev/null | grep -c '"Z"')"  # the boot partition counts without a letter

"$qwsim" new --profile "$profiles/server81-reports-62.json" --dir "$work/s81" >/dev/null
check "version" "6|Windows8.1|X64" "$("$qwsim" version --machine "$work/s81" | paste -sd'|')"
check "reg string" "6.3" "$("$qwsim" reg --machine "$work/s81" 'HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion' CurrentVersion)"
check "reg short root" "" "$("$qwsim" reg --machine "$work/s81" 'HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion' CurrentVersion)"
check "reg dword" "1" "$("$qwsim" reg --machine "$work/s81" 'HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\Disk\Enum' Count --dword)"

# stage: the downloaded image lies in SystemDir (E:\QWGhost\System on this machine).
mkdir -p "$work/w7/volumes/disk1p1/QWGhost/System"
echo image >"$work/w7/volumes/disk1p1/QWGhost/System/new.gho"
out=$("$qwsim" stage reinstall --machine "$work/w7" --image 'E:\QWGhost\System\new.gho')
check "stage reinstall exit" 0 $?
check "stage reinstall says" "reinstall: staged" "$out"
check "stage job beside the RAM disk" yes "$([ -f "$work/w7/volumes/disk0p1/Ghost.ba_" ] && [ -f "$work/w7/volumes/disk0p1/Novari.ima" ] && echo yes)"
line1=$(head -1 "$work/w7/volumes/disk0p1/Ghost.ba_" | tr -d '\r')
check "stage job line" 'Ghost.exe -nousb -clone,mode=pload,src="2:1\QWGhost\System\new.gho:1",dst=1:2 -fro -crcignore -sure -rb -fx -afile="GHOSTERR.TXT"' \
    "${line1%% -qwsrc=*}"
# The identities and the digest the tool is held to: the image's own SHA-256, two disks' partitions.
digest=$(sha256sum "$work/w7/volumes/disk1p1/QWGhost/System/new.gho" | cut -d' ' -f1)
check "stage job names the image's digest" 1 "$(grep -c -- " -qwimage=sha256:$digest\$" <<<"$line1")"
check "stage job names both partitions" 1 "$(grep -cE -- ' -qwsrc=mbr:[0-9a-f]{8}@1048576 -qwdst=mbr:[0-9a-f]{8}@105906176 ' <<<"$line1")"

check "stage exports the store as staged, for the cancel to compare" 1 "$(grep -c '^run "C:\\Users\\user\\AppData\\Local\\Temp\\BCDEdit.exe" /export "C:\\Users\\user\\AppData\\Local\\Temp\\qwstore.tmp"' "$work/w7/events.log")"
check "stage MBR tool runs" 1 "$(grep -c '^run .*DSPT.EXE" 0 /mbr /noback /y$' "$work/w7/events.log")"
out=$("$qwsim" stage reinstall --machine "$work/w7" --image 'E:\QWGhost\System\absent.gho')
check "stage missing image exit" 1 $?
check "stage missing image text" "reinstall: 错误：系统路径不存在！   " "$out"
out=$("$qwsim" stage backup --machine "$work/w7" --with-restore-entry --seconds 12)
check "stage backup with entry exit" 0 $?
check "stage backup with entry says" "restore-entry: staged|backup: staged" "$(paste -sd'|' <<<"$out")"
check "stage entry menu time" 1 "$(grep -c 'BCDEdit.exe" /timeout 12$' "$work/w7/events.log")"
out=$("$qwsim" stage restore-entry --machine "$work/w7" --seconds 1a)
check "stage bad seconds exit" 1 $?
check "stage bad seconds text" "restore-entry: 错误：启动菜单等待时间只能填写两位以内的数字，未做任何修改！" "$out"
"$qwsim" stage reinstall --machine "$work/w7" >/dev/null 2>&1
check "stage reinstall without image exit" 2 $?
"$qwsim" stage upgrade --machine "$work/w7" >/dev/null 2>&1
check "stage unknown flow exit" 2 $?

"$qwsim" new --profile "$profiles/xp-one-disk.json" --dir "$work/xp" >/dev/null
out=$("$qwsim" stage backup --machine "$work/xp")
check "stage XP backup" "backup: staged" "$out"
check "stage XP boot.ini default" 1 "$(tr -d '\r' <"$work/xp/volumes/disk0p1/boot.ini" | grep -cx 'default=C:\\nvldr')"
check "show names the entry that starts the job" 1 \
    "$("$qwsim" show --machine "$work/xp" | grep -c '^    started by boot.ini.s entry C:\\nvldr ".*" (the default)$')"
check "stage XP no boot-sector file" no "$([ -e "$work/xp/volumes/disk0p1/nvldr.mbr" ] && echo yes || echo no)"
check "stage XP no MBR tool for a backup" 0 "$(cat "$work/xp/events.log" 2>/dev/null | grep -c 'DSPT')"

# boot, show, snapshot: the next start of a machine, and images of its volumes.
"$qwsim" new --profile "$profiles/xp-one-disk.json" --dir "$work/xpb" >/dev/null
out=$("$qwsim" show --machine "$work/xpb")
check "show boot.ini" 1 "$(grep -c '^  default=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS$' <<<"$out")"
check "show root files" 1 "$(grep -c 'boot.ini HSA; ntldr RHSA;' <<<"$out")"
out=$("$qwsim" boot --machine "$work/xpb")
check "boot exit" 0 $?
check "boot starts Windows" "started: Windows on disk0p1" "$(head -1 <<<"$out")"
echo marker >"$work/xpb/volumes/disk0p1/marker.txt"
"$qwsim" snapshot --machine "$work/xpb" C --out 'D:\QWGhost\System\xp.gho' >/dev/null
check "snapshot exit" 0 $?
check "snapshot on the machine" "QWSIM-IMAGE 1" "$(head -1 "$work/xpb/volumes/disk0p2/QWGhost/System/xp.gho")"
"$qwsim" snapshot --machine "$work/xpb" disk0p1 --out "$work/host.gho" >/dev/null
check "snapshot to the host" "QWSIM-IMAGE 1" "$(head -1 "$work/host.gho")"
"$qwsim" snapshot --machine "$work/xpb" Q --out "$work/q.gho" >/dev/null 2>&1
check "snapshot of no volume exit" 2 $?
rm "$work/xpb/volumes/disk0p1/marker.txt"
"$qwsim" stage reinstall --machine "$work/xpb" --image 'D:\QWGhost\System\xp.gho' >/dev/null
out=$("$qwsim" boot --machine "$work/xpb")
check "boot after staging exit" 0 $?
check "boot after staging runs the RAM disk" "started: the RAM disk (one-shot)" "$(head -1 <<<"$out")"
check "boot after staging restores the image" yes "$([ -f "$work/xpb/volumes/disk0p1/marker.txt" ] && echo yes)"
check "boot after the job starts Windows" "started: Windows on disk0p1" "$("$qwsim" boot --machine "$work/xpb" | head -1)"
"$qwsim" boot --machine "$work/xpb" --tool-ends sometimes >/dev/null 2>&1
check "boot with an unknown tool ending exit" 2 $?
# Real payloads (here random bytes listed in a MANIFEST) are laid down as they are and play
# at boot as the stand-ins do; a file no manifest lists stops the start.
real="$work/real-payloads"
for key in NT5/IMA NT5/LDR NT6/MBR PLD/IMA PLD/LDR PLD/MBR NT6/EDI MBR/MB; do
    mkdir -p "$real/${key%/*}" && head -c 4000 /dev/urandom >"$real/$key"
done
(cd "$real" && sha256sum NT5/IMA NT5/LDR NT6/MBR PLD/IMA PLD/LDR PLD/MBR >MANIFEST)
"$qwsim" new --profile "$profiles/xp-one-disk.json" --dir "$work/xpr" >/dev/null
"$qwsim" snapshot --machine "$work/xpr" C --out 'D:\QWGhost\System\xp.gho' >/dev/null
check "stage with real payloads" "reinstall: staged" \
    "$("$qwsim" stage reinstall --machine "$work/xpr" --image 'D:\QWGhost\System\xp.gho' --payloads "$real")"
check "real loader byte for byte" same "$(cmp -s "$real/NT5/LDR" "$work/xpr/volumes/disk0p1/nvldr" && echo same)"
cp -r "$work/xpr" "$work/xpr-foreign"
out=$("$qwsim" boot --machine "$work/xpr")
check "real payloads boot exit" 0 $?
check "real payloads run the RAM disk" "started: the RAM disk (one-shot)" "$(head -1 <<<"$out")"
head -c 4000 /dev/urandom >"$work/xpr-foreign/volumes/disk0p1/nvldr"
out=$("$qwsim" boot --machine "$work/xpr-foreign")
check "unlisted payload boot exit" 1 $?
check "unlisted payload screen" 1 "$(grep -c '^screen: C:\\nvldr is no boot payload .*in no payload MANIFEST' <<<"$out")"
"$qwsim" stage backup --machine "$work/xpr" --payloads "$work/none" >/dev/null 2>&1
check "stage with no payload folder exit" 2 $?
printf '{"windows":{"major":5,"minor":1},"environment":{"SystemDrive":"C:"},"disks":[{"mbr_code":"foreign","partitions":[{"letter":"C"}]}]}' >"$work/foreign.json"
"$qwsim" new --profile "$work/foreign.json" --dir "$work/foreign" >/dev/null
out=$("$qwsim" boot --machine "$work/foreign")
check "boot unbootable exit" 1 $?
check "boot unbootable screen" 1 "$(grep -c '^screen: .*another boot manager' <<<"$out")"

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
# Layouts no PC can have: one line naming the file and the key, exit 2, no machine left.
xp='"windows":{"major":5,"minor":1}'
while IFS='|' read -r name key body; do
    printf '{%s,%s}' "$xp" "$body" >"$work/layout.json"
    err=$("$qwsim" new --profile "$work/layout.json" --dir "$work/layout" 2>&1)
    check "new refuses $name: exit" 2 $?
    check "new refuses $name: one line" 1 "$(wc -l <<<"$err")"
    check "new refuses $name: file and key" yes "$(grep -qF "layout.json: $key" <<<"$err" && echo yes)"
    check "new refuses $name: no machine" no "$([ -e "$work/layout" ] && echo yes || echo no)"
done <<'LAYOUTS'
overlap|disk 0: partitions 1 and 2 overlap|"disks":[{"partitions":[{"size_gb":10},{"offset":2097152}]}]
same number|disk 0: partition number 1 used twice|"disks":[{"partitions":[{"number":1},{"number":1}]}]
number 0|disk 0 partition 1: number must be|"disks":[{"partitions":[{"number":0}]}]
number 300|disk 0 partition 1: number must be|"disks":[{"partitions":[{"number":300}]}]
number -1|disk 0 partition 1: number must be|"disks":[{"partitions":[{"number":-1}]}]
number 0.5|disk 0 partition 1: number must be|"disks":[{"partitions":[{"number":0.5}]}]
negative offset|disk 0 partition 1: offset must be|"disks":[{"partitions":[{"offset":-1}]}]
overflowing size|disk 0 partition 2: offset must be|"disks":[{"partitions":[{"size_bytes":1125899906842624},{}]}]
letter twice|drive letter D: used twice|"disks":[{"partitions":[{"letter":"D"}]},{"partitions":[{"letter":"d"}]}]
huge size|disk 0 partition 1: size_gb must be|"disks":[{"partitions":[{"size_gb":1e300}]}]
huge minor|windows.minor must be|"disks":[],"windows":{"major":5,"minor":1099511627776}
files as a list|files must be an object|"disks":[{"partitions":[{"letter":"C"}]}],"files":["a","b"]
files as a text|files must be an object|"disks":[{"partitions":[{"letter":"C"}]}],"files":"C:\\a"
drive root|files: "C:\" names a drive's root|"disks":[{"partitions":[{"letter":"C"}]}],"files":{"C:\\":"x"}
network path|files: "\\srv\share\x" must be a full Windows path|"disks":[{"partitions":[{"letter":"C"}]}],"files":{"\\\\srv\\share\\x":"x"}
LAYOUTS
# A list of files once made files in the current folder: nothing may land outside the machine.
mkdir -p "$work/cwd"
printf '{%s,"disks":[{"partitions":[{"letter":"C"}]}],"files":["a","b"]}' "$xp" >"$work/list.json"
(cd "$work/cwd" && "$qwsim" new --profile "$work/list.json" --dir "$work/list" >/dev/null 2>&1)
check "files list exit" 2 $?
check "files list writes nothing here" 0 "$(ls -A "$work/cwd" | wc -l)"

# A new machine never merges into an old one.
err=$("$qwsim" new --profile "$profiles/xp-one-disk.json" --dir "$work/xpb" 2>&1)
check "new over a machine exit" 2 $?
check "new over a machine says" yes "$(grep -qF "xpb: not empty" <<<"$err" && echo yes)"

# A damaged machine file is named with its key, and the machine is left as it was.
"$qwsim" new --profile "$profiles/xp-one-disk.json" --dir "$work/dmg" >/dev/null
printf '{"temp_letters":{"Z":"\\\\Device\\\\Harddisk0\\\\Partition1"},"values":{}}' >"$work/dmg/state.json"
cp "$work/dmg/state.json" "$work/state.before"
printf '{"volumes/disk0p1/ntldr":"RHS"}' >"$work/dmg/attributes.json"
for cmd in show boot; do
    err=$("$qwsim" $cmd --machine "$work/dmg" 2>&1)
    check "$cmd damaged attributes exit" 2 $?
    check "$cmd damaged attributes names file and key" yes \
        "$(grep -qF 'attributes.json: "volumes/disk0p1/ntldr" must be attribute bits' <<<"$err" && echo yes)"
    check "$cmd damaged attributes changes nothing" same "$(cmp -s "$work/state.before" "$work/dmg/state.json" && echo same)"
done

# pending and cancel: a staged job in plain words, then taken back; `show` as before, bar the
# MBR code that the MBR tool leaves.
"$qwsim" new --profile "$profiles/win7-boot-partition.json" --dir "$work/cx" >/dev/null
mkdir -p "$work/cx/volumes/disk1p1/QWGhost/System"
echo image >"$work/cx/volumes/disk1p1/QWGhost/System/new.gho"
"$qwsim" start --machine "$work/cx" >/dev/null
check "pending before staging" "nothing pending" "$("$qwsim" pending --machine "$work/cx")"
before=$("$qwsim" show --machine "$work/cx" | grep -v 'MBR code')
"$qwsim" stage reinstall --machine "$work/cx" --image 'E:\QWGhost\System\new.gho' >/dev/null
out=$("$qwsim" pending --machine "$work/cx")
check "pending names the job" "staging 1: reinstall (one-time job)" "$(grep '^staging' <<<"$out")"
check "pending names the image" '    image: E:\QWGhost\System\new.gho' "$(grep 'image:' <<<"$out")"
check "pending names the temporary letter's partition" 1 "$(grep -c 'temporary letter for \\Device\\Harddisk0\\Partition1' <<<"$out")"
out=$("$qwsim" cancel --machine "$work/cx")
check "cancel exit" 0 $?
check "cancel says" "cancelled: the boot configuration and the partition roots are as before the staging" "$out"
check "cancel show as before" same "$([ "$before" == "$("$qwsim" show --machine "$work/cx" | grep -v 'MBR code')" ] && echo same)"
check "cancel boots Windows" 1 "$("$qwsim" boot --machine "$work/cx" | grep -c '^started: Windows')"
out=$("$qwsim" cancel --machine "$work/cx")
check "cancel again exit" 0 $?
check "cancel again says" "nothing pending" "$out"
# A record edited by hand is not trusted: the cancel touches nothing, says so and exits 1;
# the staging is still there and the untouched record takes it back.
"$qwsim" stage backup --machine "$work/cx" >/dev/null
record="$work/cx/volumes/disk1p1/QWGhost/qwstage.txt"
cp "$record" "$work/record.saved"
echo "not a record" >"$record"
staged=$("$qwsim" show --machine "$work/cx" | grep -v 'MBR code')
out=$("$qwsim" cancel --machine "$work/cx")
check "cancel of an edited record exit" 1 $?
check "cancel of an edited record says why" "nothing cancelled: 没有可以取消的操作：找到的操作记录不是本程序在这台电脑上写下的，或写下后被改动过，已忽略。" "$out"
check "cancel of an edited record changes nothing" same "$([ "$staged" == "$("$qwsim" show --machine "$work/cx" | grep -v 'MBR code')" ] && echo same)"
cp "$work/record.saved" "$record"
check "cancel finishes the second time" 0 "$("$qwsim" cancel --machine "$work/cx" >/dev/null; echo $?)"
check "nothing left pending" "nothing pending" "$("$qwsim" pending --machine "$work/cx")"

# The soak says what every refusal said, and the counts by reason add up to the refusals.
soak=$("$qwsim" soak --first 1 --layouts 12 --sample --jobs 2)
check "soak exit" 0 $?
refused=$(sed -n 's/^stagings staged: [0-9]*, refused or undone: \([0-9]*\)$/\1/p' <<<"$soak")
check "soak lists refusals by reason" yes "$(grep -q '^refused or undone, by what the staging said:$' <<<"$soak" && echo yes)"
check "soak reasons add up" "$refused" "$(sed -n 's/^  \([0-9][0-9]*\)  .*/\1/p' <<<"$soak" | paste -sd+ | sed 's/^$/0/' | bc)"
check "soak reasons are the program's texts" "" "$(sed -n 's/^  [0-9][0-9]*  \(\[[^]]*\] \)\{0,1\}//p' <<<"$soak" | grep -v '^错误：' | grep -v '^提示：' | grep -v '^staged$')"
check "soak found no violation" "violations: 0" "$(grep '^violations:' <<<"$soak")"

# A UEFI machine's firmware variables: readable in show, whole in firmware --json.
"$qwsim" new --profile "$profiles/win10-uefi-gpt.json" --dir "$work/uefi" >/dev/null
check "show lists Windows Boot Manager" 1 "$("$qwsim" show --machine "$work/uefi" | grep -c '^  Boot0000 "Windows Boot Manager" HD(.*)/\\EFI\\Microsoft\\Boot\\bootmgfw.efi$')"
check "show lists BootOrder" 1 "$("$qwsim" show --machine "$work/uefi" | grep -c '^  BootOrder 0000$')"
vars=$("$qwsim" firmware --machine "$work/uefi" --json)
check "firmware --json names" "Boot0000 BootCurrent BootOrder SecureBoot db" \
    "$(python3 -c 'import json,sys; print(" ".join(v["name"] for v in json.load(sys.stdin)))' <<<"$vars")"
check "firmware --json BootOrder" "7 0000" \
    "$(python3 -c 'import json,sys; print(*[(v["attributes"], v["bytes"]) for v in json.load(sys.stdin) if v["name"] == "BootOrder"][0])' <<<"$vars")"
"$qwsim" firmware --machine "$work/w7" >/dev/null
check "firmware on a BIOS machine exit" 1 $?

"$qwsim" frobnicate >/dev/null 2>&1
check "unknown command exit" 2 $?
exit $fail
