#!/bin/bash
# Builds the boot payloads for the tests (Debian packages cached in build/boot/debs) with the
# test imaging tool as /sbin/qwghost, and boots them in qemu: the boot chain, then the boot-time
# contract compared with the simulated PC (needs build/host's qwsim and its stand-in payloads).
# The product's payload folder is built separately, without --imaging-tool:
#   boot/build-payloads.sh --out build/boot/payloads
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
test=$repo/build/boot/test
mkdir -p "$test"
gcc -m32 -static -Os -Wall -Wextra -Werror -o "$test/qwghost" "$repo/tests/boot/qwghost_test.c"
if [ "${QW_BOOT_REUSE:-0}" != 1 ] || [ ! -f "$test/payloads/MANIFEST" ]; then
    "$repo/boot/build-payloads.sh" --out "$test/payloads" --work "$test/work" \
        --debs "$repo/build/boot/debs" --imaging-tool "$test/qwghost" "$@" >/dev/null
fi
start=$(date +%s)
boot_jobs=${QW_BOOT_JOBS:-2}  # PCs booted at a time
python3 "$repo/tests/boot/qemu_harness.py" emulation
rc=0
python3 "$repo/tests/boot/test_boot_chain.py" "$test/payloads" -j "$boot_jobs" || rc=1
python3 "$repo/tests/boot/test_boot_contract.py" "$test/payloads" \
    --qwsim "$repo/build/host/tools/qwsim/qwsim" --stand-ins "$repo/build/host/payloads" -j "$boot_jobs" || rc=1
echo "boot tests: $(( $(date +%s) - start )) s"
exit $rc
