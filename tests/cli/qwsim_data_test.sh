#!/usr/bin/env bash
# qwsim's personal-folder commands as a person uses them: back up, see the status, restore,
# and every file that could not be copied named with its reason.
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
check "restore text" "正在还原“桌面”，请稍候......" "$(head -1 <<<"$out")"
check "restore brings back and keeps" "note|new" "$(cat "$c/Documents and Settings/user/桌面/note.txt" "$c/Documents and Settings/user/桌面/new.txt" | paste -sd'|')"
"$qwsim" data-backup --machine "$work/xp" --groups x >/dev/null 2>&1
check "unknown group exit" 2 $?
exit $fail
