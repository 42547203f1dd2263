#!/usr/bin/env bash
# Builds everything and runs every test: the host unit, contract and CLI tests, then the
# Windows build's contract suite and end-to-end test under Wine. Artefacts (screenshots,
# test reports) go to ./artefacts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup-deps.sh
jobs=$(nproc)
artefacts="$root/artefacts"
mkdir -p "$artefacts"

echo "== host build and tests"
cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/host -j"$jobs"
(cd build/host && ctest --output-on-failure -j"$jobs" --output-junit "$artefacts/host-tests.xml")

echo "== Windows build"
cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win -j"$jobs"

echo "== Windows tests under Wine"
bash scripts/test-windows.sh "$root/build/win" "$artefacts"
echo "== all tests passed"
