#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (run as root or with sudo).
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
pkgs=(cmake make g++ python3 libgtest-dev googletest nlohmann-json3-dev
      g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686
      wine wine32 wine64 qemu-user-static xvfb xauth x11-utils fonts-wqy-zenhei imagemagick optipng xdotool file
      libcurl4-openssl-dev nginx-light 7zip curl
      clang libclang-rt-14-dev llvm)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    missing+=(wine32)
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    $SUDO apt-get update -qq
    # Packages with services (nginx) are installed without starting them: the tests run
    # their own servers on free loopback ports, never the machine's.
    policy=/usr/sbin/policy-rc.d
    own_policy=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
        $SUDO chmod 755 "$policy"
        own_policy=1
    fi
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    [ "$own_policy" = 0 ] || $SUDO rm -f "$policy"
fi

# 7-Zip's C decoder from Debian's source package, for both targets. The sources land in
# build/deps/7zip (C/7zDec.c, C/LzmaDec.c, ...), where CMake looks for them.
deps="$(cd "$(dirname "$0")/.." && pwd)/build/deps"
if [ ! -f "$deps/7zip/C/7zDec.c" ]; then
    src_list=/etc/apt/sources.list.d/qw-deb-src.sources
    if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$src_list" >/dev/null
        $SUDO apt-get update -qq
    fi
    rm -rf "$deps/7zip-download" && mkdir -p "$deps/7zip-download"
    (cd "$deps/7zip-download" && apt-get source --download-only -qq 7zip >/dev/null 2>&1) || {
        $SUDO apt-get update -qq
        (cd "$deps/7zip-download" && apt-get source --download-only -qq 7zip >/dev/null)
    }
    rm -rf "$deps/7zip" && mkdir -p "$deps/7zip"
    tar -xf "$(ls "$deps"/7zip-download/7zip_*.orig.tar.* | head -n1)" -C "$deps/7zip" --strip-components=1
    rm -rf "$deps/7zip-download"
fi
