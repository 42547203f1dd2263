#!/usr/bin/env bash
# qwsim's personal-folder commands as a person uses them: back up, see the status, restore,
# every file that could not be copied named with its reason, newer files on the PC kept, and
# a full work drive that stops the backup.
set -u
qwsim=$1
profiles=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # name expected actual
    if [ "$2" == "$3" ]; then echo "PASS $1"; else echo "FAIL $1: expected [$2] got [$3]"; fail=1; fi
}

"$qwsim" new --profile "$profiles/xp-one-disk.json" --dir "$work/xp" >/dev/null
c="$work/xp/volumes/disk0p1" d="$work/xp/volumes/disk0p2"
echo report >"$c/Documents and Settings/user/My Documents/report.doc"
echo mail >"$c/Documents and Settings/user/My Documents/outlook.pst"
echo note >"$c/Documents and Settings/user/桌面/note.txt"
out=$("$qwsim" data-status --machine "$work/xp")
check "status before" "我的文档: 备份状态：从未备份|收藏夹: 备份状态：从未备份|桌面: 备份状态：从未备份|还原镜像位置：系统还没有使用本工具备份过！|备份C盘系统到：D:\\QWGhost\\SystemBak\\QWOSBAK.GHO" \
    "$(paste -sd'|' <<<"$out")"

# My Documents holds two files; the desktop the program and a note, the common desktop its shortcut.
out=$("$qwsim" data-backup --machine "$work/xp" --groups w,d)
check "backup exit" 0 $?
check "backup texts" "正在备份“我的文档”，请稍候......|正在备份“当前用户桌面”，请稍候......|正在备份“公用桌面”，请稍候......|copied 5 files" \
    "$(paste -sd'|' <<<"$out")"
check "backup copies" "report|note" "$(cat "$d/QWGhost/资料备份/我的文档/report.doc" "$d/QWGhost/资料备份/用户桌面/note.txt" | paste -sd'|')"
check "record lines" "[W]|d=*|[S]|[D]|d=*" "$(sed 's/=.*/=*/' "$d/QWGhost/资料备份/bakt.ini" | tr -d '\r' | paste -sd'|')"
check "record ends in CR LF" "0d0a" "$(tail -c2 "$d/QWGhost/资料备份/bakt.ini" | od -An -tx1 | tr -d ' \n')"
out=$("$qwsim" data-status --machine "$work/xp")
check "status after" "上一次备份时间：" "$(sed -n '1s/^我的文档: \(上一次备份时间：\).*/\1/p' <<<"$out")"
check "status favorites" "收藏夹: 备份状态：从未备份" "$(sed -n 2p <<<"$out")"

# A file open in another program is named, and the run says so in its exit code.
python3 - "$work/xp/state.json" <<'PY'
import json, os, sys
p = sys.argv[1]
s = json.load(open(p, encoding="utf-8")) if os.path.exists(p) else {}
s.setdefault("values", {})["locked-files"] = "C:\\Documents and Settings\\user\\My Documents\\outlook.pst\n"
json.dump(s, open(p, "w", encoding="utf-8"), ensure_ascii=False)
PY
out=$("$qwsim" data-backup --machine "$work/xp" --groups w --wizard)
check "locked exit" 1 $?
check "locked named" "not copied: C:\\Documents and Settings\\user\\My Documents\\outlook.pst: 文件正被其他程序占用" \
    "$(grep '^not copied' <<<"$out")"

rm "$c/Documents and Settings/user/桌面/note.txt"
echo new >"$c/Documents and Settings/user/桌面/new.txt"
out=$("$qwsim" data-restore --machine "$work/xp" --groups d)
check "restore exit" 0 $?
check "restore text" "正在还原“桌面”，请稍候......" "$(grep -m1 '^正在' <<<"$out")"
check "restore brings back and keeps" "note|new" "$(cat "$c/Documents and Settings/user/桌面/note.txt" "$c/Documents and Settings/user/桌面/new.txt" | paste -sd'|')"
# A file edited on the PC since the backup is named first and kept unless --newer replace.
echo edited >"$c/Documents and Settings/user/桌面/note.txt"
touch -d '2030-01-01' "$c/Documents and Settings/user/桌面/note.txt"
out=$("$qwsim" data-restore --machine "$work/xp" --groups d)
check "newer exit" 0 $?
check "newer named" "C:\\Documents and Settings\\user\\桌面\\note.txt" \
    "$(tr -d '\r' <<<"$out" | sed -n '/^电脑上有/,/^$/p' | grep -F 'note.txt')"
check "newer kept" "edited|保留了" "$( (cat "$c/Documents and Settings/user/桌面/note.txt"; grep -o '^保留了' <<<"$out") | paste -sd'|')"
"$qwsim" data-restore --machine "$work/xp" --groups d --newer replace >/dev/null
check "newer replaced" "note" "$(cat "$c/Documents and Settings/user/桌面/note.txt")"

# A work drive with 150 bytes left: the backup stops and says what is missing, exit 1. The
# bytes the earlier copies put on D: count against the profile's figure.
python3 - "$work/xp" <<'PY'
import json, os, sys
p = os.path.join(sys.argv[1], "machine.json")
state = json.load(open(os.path.join(sys.argv[1], "state.json"), encoding="utf-8"))
copied = int(state.get("values", {}).get("volume-copied disk0p2", "0"))
m = json.load(open(p, encoding="utf-8"))
for disk in m["disks"]:
    for part in disk["partitions"]:
        if part.get("letter") == "D":
            part.pop("free_gb", None)
            part["free_bytes"] = 150 + copied
json.dump(m, open(p, "w", encoding="utf-8"), ensure_ascii=False)
PY
docs="$c/Documents and Settings/user/My Documents"
rm -f "$docs"/*
for n in a b c; do head -c 100 /dev/zero >"$docs/$n.bin"; done
out=$("$qwsim" data-backup --machine "$work/xp" --groups w,s)
check "full exit" 1 $?
check "full text" "备份已停止：D盘空间不足。“我的文档”（C:\\Documents and Settings\\user\\My Documents）没有备份完整，有2个文件未能复制。“收藏夹”没有备份。" \
    "$(grep '^备份已停止' <<<"$out")"
check "full status" "我的文档: 上一次备份时间：" "$("$qwsim" data-status --machine "$work/xp" | sed -n '1s/：.*/：/p')"
"$qwsim" data-restore --machine "$work/xp" --newer sometimes >/dev/null 2>&1
check "unknown answer exit" 2 $?

"$qwsim" data-backup --machine "$work/xp" --groups x >/dev/null 2>&1
check "unknown group exit" 2 $?
exit $fail
