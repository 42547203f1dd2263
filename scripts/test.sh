#!/usr/bin/env bash
# Builds everything and runs every test: the host unit, contract and CLI tests, the boot
# payloads in emulated PCs, the Windows build's contract suite and end-to-end tests under
# Wine, and last the host tests under the sanitizers with a short run of the fuzz targets.
# Builds that later stages need run in the background meanwhile. Artefacts (screenshots,
# test reports, build and fuzz logs) go to ./artefacts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
# Each stage's heading says how long the run has taken so far.
stage() { echo "== [$((SECONDS / 60))m$((SECONDS % 60))s] $*"; }
# A failing stage ends the run: the background builds end with it, compilers and all.
kill_tree() { local child; for child in $(pgrep -P "$1"); do kill_tree "$child"; done; kill "$1" 2>/dev/null; }
trap 'for job in $(jobs -p); do kill_tree "$job"; done' EXIT
bash scripts/setup-deps.sh
jobs=$(nproc)
artefacts="$root/artefacts"
mkdir -p "$artefacts"

# The RAM system's imaging programs build from Debian source (about 6 minutes, mostly one
# configure script after another): in the background, while the host builds and tests run.
stage "the RAM system's static imaging programs: building in the background (log: artefacts/imaging-static.log)"
bash boot/imaging/build-static.sh build/imaging-out --work build/imaging-static >"$artefacts/imaging-static.log" 2>&1 &
imaging_build=$!

stage "host build and tests"
cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Debug >/dev/null
# Each configured build tree is checked for build races before it builds: a command's rule
# carried by two unordered targets, or a file needed before its maker is waited for.
python3 scripts/check-build-rules.py build/host
cmake --build build/host -j"$jobs"

# The sanitized build (clang) compiles in the background at the lowest priority from here on:
# the host tests, the emulated PCs and Wine leave a core idle much of the time. Its tests and
# the fuzz run come last.
stage "the sanitized build for the host tests and the fuzz targets: building in the background (log: artefacts/sanitized-build.log)"
(cmake -S . -B build/fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DQW_SANITIZE=ON -DQW_FUZZ=ON && nice -n 19 cmake --build build/fuzz -j"$jobs" --target qw_unit_tests qw_sim_tests \
    qw_contract_sim qwsim qw_mbr_tests qw_mbr_splice qw_bootjob_tests $(bash scripts/fuzz.sh --list)) \
    >"$artefacts/sanitized-build.log" 2>&1 &
sanitized_build=$!

(cd build/host && ctest --output-on-failure -j"$jobs" --output-junit "$artefacts/host-tests.xml")

# The Windows build embeds the product's payload folder, built here first; it then compiles
# in the background at a low priority while the emulated PCs boot. Where 32-bit programs run
# only under qemu-i386, Wine's networking from several threads crashes: the Wine tests'
# network steps run the 64-bit twin of the programs they need, built after it.
stage "the product's payload folder (the real runner, the static imaging programs)"
wait "$imaging_build" || { tail -40 "$artefacts/imaging-static.log"; echo "the imaging programs' build failed" >&2; exit 1; }
bash tests/boot/run_imaging.sh --build-only
twin=0
if (source scripts/wine-lib.sh && qw_enable_32bit >/dev/null && [ "$QW_WINE_EMULATED" = 1 ]); then twin=1; fi
stage "Windows build$([ "$twin" = 0 ] || echo " and its 64-bit twin"): in the background (log: artefacts/win-build.log)"
cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
    -DQW_PAYLOAD_DIR="$root/build/boot/product/payloads" >"$artefacts/win-build.log"
# The twin is configured here even where it is not built, for the race check.
cmake -S . -B build/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
    >>"$artefacts/win-build.log"
python3 scripts/check-build-rules.py build/win build/win64
# After the build, the targets that run custom commands (and what they need) once more, side by
# side from an empty folder at twice the cores, where a race the check missed would show:
# about 15 s on two cores, against minutes for a second whole build. (Makefile2's goals: the
# top Makefile builds the targets it is given one at a time.)
(nice -n 10 cmake --build build/win -j"$jobs" &&
    if [ "$twin" = 1 ]; then
        nice -n 10 cmake --build build/win64 -j"$jobs" --target qingwei_standins qw_bcdedit_standin qw_engine_win
    fi &&
    rm -rf build/win-race &&
    cmake -S . -B build/win-race -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
        -DQW_PAYLOAD_DIR="$root/build/boot/product/payloads" >/dev/null &&
    nice -n 10 make -C build/win-race -f CMakeFiles/Makefile2 -j$((2 * jobs)) \
        $(python3 scripts/check-build-rules.py --command-goals build/win-race)) >>"$artefacts/win-build.log" 2>&1 &
win_build=$!

# The emulated PCs and the Wine tests share nothing (their own temporary folders; Xvfb picks a
# free display, the servers free loopback ports). With four cores or more they run side by
# side, the boot tests' output going to their log until the Wine tests are done, and eight
# cores or more boot four PCs at a time. On fewer, the two boots at a time keep the cores busy
# and the stages run one after the other, the Windows build compiling behind the boots.
export QW_BOOT_JOBS=$(( jobs >= 8 ? 4 : 2 ))
boot_tests() {
    stage "boot payloads from pinned Debian packages, booted in emulated PCs (qemu)"
    bash tests/boot/run.sh
    stage "the product's payloads with the imaging tool, real imaging jobs in emulated PCs (qemu)"
    QW_BOOT_REUSE=1 bash tests/boot/run_imaging.sh
}
wine_tests() {
    stage "Windows build: waiting for it"
    wait "$win_build" || { tail -40 "$artefacts/win-build.log"; echo "the Windows build failed" >&2; exit 1; }
    [ "$twin" = 0 ] || export QW_WIN64_BUILD="$root/build/win64"
    stage "Windows tests under Wine"
    bash scripts/test-windows.sh "$root/build/win" "$artefacts"
}
if [ "$jobs" -ge 4 ]; then
    stage "the emulated PCs' boot tests: beside the Windows tests (log: artefacts/boot-tests.log)"
    boot_tests >"$artefacts/boot-tests.log" 2>&1 &
    boot_run=$!
    wine_rc=0
    wine_tests || wine_rc=$?
    stage "the emulated PCs' boot tests: waiting for them"
    boot_rc=0
    wait "$boot_run" || boot_rc=$?
    cat "$artefacts/boot-tests.log"
    [ "$boot_rc" = 0 ] || echo "the boot tests failed" >&2
    [ "$wine_rc" = 0 ] || echo "the Windows tests failed" >&2
    [ "$boot_rc" = 0 ] && [ "$wine_rc" = 0 ] || exit 1
else
    boot_tests
    wine_tests
fi

stage "host tests under AddressSanitizer and UndefinedBehaviorSanitizer (clang), then a short fuzz run"
wait "$sanitized_build" || { tail -40 "$artefacts/sanitized-build.log"; echo "the sanitized build failed" >&2; exit 1; }
# The simulated PC's tests only: the layout soak (minutes under the sanitizers), the
# download engine's tests and the imaging tool's scripts (their programs are not built
# here) run in the plain host run above.
(cd build/fuzz && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs" \
    -E '^LayoutSoak\.EveryGenerated|_NOT_BUILT$|^qwimage_|^qwghost_refusals$' \
    --output-junit "$artefacts/sanitized-host-tests.xml")
bash scripts/fuzz.sh -j 2 --no-build 113  # 22 s for each of the ten targets, two at a time
stage "all tests passed"
