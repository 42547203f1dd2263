#!/bin/bash
# Builds the boot payloads for the tests (Debian packages cached in build/boot/debs) with the
# test imaging tool as /sbin/qwghost, and boots them in qemu: the boot chain, the UEFI chain
# (OVMF, Secure Boot on and off), then the boot-time contract compared with the simulated PC,
# on BIOS and on UEFI PCs (needs build/host's qwsim and its stand-in payloads).
# The product's payload folder is built separately, without --imaging-tool:
#   boot/build-payloads.sh --out build/boot/payloads
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
test=$repo/build/boot/test
mkdir -p "$test"
gcc -m32 -static -Os -Wall -Wextra -Werror -o "$test/qwghost" "$repo/tests/boot/qwghost_test.c"
# The UEFI boots' probe of the runner's efivarfs layer (in the runner's place in one case).
g++ -m32 -march=i686 -static -Os -std=c++20 -Wall -Wextra -Werror -ffunction-sections -Wl,--gc-sections \
    -I"$repo/boot/runner" -I"$repo/src" -o "$test/efi-variables-probe" "$repo/tests/boot/efi_variables_probe.cpp" \
    "$repo/boot/runner/linux_efi_variables.cpp" "$repo/boot/runner/efivarfs_format.cpp" \
    "$repo/src/bootjob/disk_identity.cpp" "$repo/src/bootjob/ghost_numbering.cpp"
if [ "${QW_BOOT_REUSE:-0}" != 1 ] || [ ! -f "$test/payloads/MANIFEST" ]; then
    "$repo/boot/build-payloads.sh" --out "$test/payloads" --work "$test/work" \
        --debs "$repo/build/boot/debs" --imaging-tool "$test/qwghost" "$@" >/dev/null
fi
start=$(date +%s)
boot_jobs=${QW_BOOT_JOBS:-2}  # PCs booted at a time
python3 "$repo/tests/boot/qemu_harness.py" emulation
rc=0
python3 "$repo/tests/boot/test_boot_chain.py" "$test/payloads" -j "$boot_jobs" || rc=1
python3 "$repo/tests/boot/ovmf_vars.py" selftest || rc=1
python3 "$repo/tests/boot/test_uefi_boot.py" "$test/payloads" --probe "$test/efi-variables-probe" -j "$boot_jobs" || rc=1
python3 "$repo/tests/boot/test_boot_contract.py" "$test/payloads" \
    --qwsim "$repo/build/host/tools/qwsim/qwsim" --stand-ins "$repo/build/host/payloads" -j "$boot_jobs" || rc=1
python3 "$repo/tests/boot/firmware_store.py" || rc=1
python3 "$repo/tests/boot/test_uefi_contract.py" "$test/payloads" \
    --qwsim "$repo/build/host/tools/qwsim/qwsim" --stand-ins "$repo/build/host/payloads" -j "$boot_jobs" || rc=1
echo "boot tests: $(( $(date +%s) - start )) s"
exit $rc
