#!/bin/bash
# Builds the product's payload folder (the real runner, the static qwghost and mkntfs) into
# build/boot/product/payloads, the folder the Windows build embeds, and runs real imaging
# jobs through it in qemu (a restore, loads in place, the staged jobs).
# Needs the host build's qwimage and qwsim (cmake --build build/host --target qwimage qwsim)
# and its stand-in payload folder. The static libraries are cached in
# build/imaging-static: about 6 minutes the first time, well under a minute after.
# With --build-only it builds the folder and ends.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
qwimage=${QWIMAGE:-$repo/build/host/boot/imaging/qwimage}
[ -x "$qwimage" ] || { echo "run_imaging: no $qwimage (cmake --build build/host --target qwimage)" >&2; exit 2; }
product=$repo/build/boot/product
mkdir -p "$product"
if [ "${QW_BOOT_REUSE:-0}" != 1 ] || [ ! -f "$product/payloads/MANIFEST" ]; then
    "$repo/boot/build-payloads.sh" --out "$product/payloads" --work "$product/work" \
        --debs "$repo/build/boot/debs" --imaging-work "$repo/build/imaging-static" >/dev/null
fi
[ ! -e "$product/payloads/TEST-IMAGING-TOOL" ] || { echo "run_imaging: $product/payloads is a test folder" >&2; exit 1; }
[ "${1:-}" != --build-only ] || exit 0
start=$(date +%s)
boot_jobs=${QW_BOOT_JOBS:-2}  # PCs booted at a time
python3 "$repo/tests/boot/qemu_harness.py" emulation
rc=0
python3 "$repo/tests/boot/test_imaging_restore.py" "$product/payloads" "$qwimage" || rc=1
python3 "$repo/tests/boot/test_in_place.py" "$product/payloads" "$qwimage" || rc=1
python3 "$repo/tests/boot/test_imaging_jobs.py" "$product/payloads" --qwimage "$qwimage" \
    --qwsim "$repo/build/host/tools/qwsim/qwsim" --stand-ins "$repo/build/host/payloads" -j "$boot_jobs" || rc=1
echo "imaging boot tests: $(( $(date +%s) - start )) s"
exit $rc
