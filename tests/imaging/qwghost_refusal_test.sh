#!/usr/bin/env bash
# qwghost refuses what no job line holds before it looks at any disk: the reason goes into
# the -afile file in its working folder, the exit status is 1. Usage: qwghost_refusal_test.sh QWGHOST
set -euo pipefail
qwghost="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
check() { # REASON-PIECE ERRORFILE ARG...
    local piece="$1" file="$2"
    shift 2
    rm -f "$file"
    if QW_JOB_LINE="${JOB_LINE:-}" "$qwghost" "$@" >out.txt 2>&1; then echo "FAIL: $* succeeded"; failures=$((failures + 1)); return; fi
    if ! grep -q "^Ghost aborted: .*$piece" "$file" 2>/dev/null; then
        echo "FAIL: $*: error file says '$(cat "$file" 2>/dev/null)', not '$piece'"
        failures=$((failures + 1))
    fi
}
clone='-clone,mode=pload,src=1:3\QWGhost\System\win7.gho:1,dst=1:2'
# our own switches as the staging writes them: the partitions' identities, the image's digest
src=-qwsrc=mbr:1a2b3c4d@52428800000 dst=-qwdst=mbr:1a2b3c4d@105906176
image=-qwimage=sha256:9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318
check "-sure is missing" GHOSTERR.TXT -nousb "$clone" -afile=GHOSTERR.TXT "$src" "$dst" "$image"
check "unknown switch -split=600" ERR.LOG -nousb "$clone" -sure -split=600 -afile=ERR.LOG "$src" "$dst" "$image"
check "given twice" GHOSTERR.TXT -nousb "$clone" -sure -sure "$src" "$dst" "$image"
check "given twice" GHOSTERR.TXT -nousb "$clone" -sure "$src" "$src" "$dst" "$image"
check "no -clone" GHOSTERR.TXT -sure "$src" "$dst" "$image"
check "bad partition identity -qwdst=mbr:1A2B3C4D@105906176" GHOSTERR.TXT -nousb "$clone" -sure "$src" \
    -qwdst=mbr:1A2B3C4D@105906176 "$image"
check "bad image digest -qwimage=sha256:9f43" GHOSTERR.TXT -nousb "$clone" -sure "$src" "$dst" -qwimage=sha256:9f43
check "-qwimage names the image a dump writes" GHOSTERR.TXT -nousb '-clone,mode=pdump,src=1:2,dst=1:3\a.gho' -sure \
    "$src" "$dst" "$image"
JOB_LINE="Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\QWGhost\\System\\win8.gho:1\",dst=1:2 -sure $src $dst $image" \
    check "not the job line's" GHOSTERR.TXT -nousb "$clone" -sure "$src" "$dst" "$image"
[ "$failures" = 0 ] && echo "qwghost refusals: passed"
exit $((failures > 0))
