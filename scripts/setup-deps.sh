#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (run as root or with sudo).
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
pkgs=(cmake make g++ python3 libgtest-dev googletest nlohmann-json3-dev
      g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686
      g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
      wine wine32 wine64 qemu-user-static xvfb xauth x11-utils fonts-wqy-zenhei imagemagick optipng xdotool file
      libcurl4-openssl-dev libsodium-dev minisign nginx-light aria2 7zip curl libjpeg62-turbo-dev dpkg-dev
      clang libclang-rt-14-dev llvm
      qemu-system-x86 ovmf nasm ntfs-3g ntfs-3g-dev mtools dosfstools fdisk g++-multilib cpio xz-utils kmod
      autoconf automake libtool flex bison
      libwim-dev wimtools)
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

root="$(cd "$(dirname "$0")/.." && pwd)"
deps="$root/build/deps"
# Debian's source packages: a deb-src entry beside the machine's deb entries, once.
add_deb_src() {
    local src_list=/etc/apt/sources.list.d/qw-deb-src.sources
    if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$src_list" >/dev/null
        $SUDO apt-get update -qq
    fi
}
# apt-get source PACKAGE [OPTION...] into the current folder, refreshing the lists once if
# the first try finds nothing.
fetch_source() {
    apt-get source -qq "$@" >/dev/null 2>&1 || { $SUDO apt-get update -qq; apt-get source -qq "$@" >/dev/null; }
}

# 7-Zip's C decoder from Debian's source package, for both targets. The sources land in
# build/deps/7zip (C/7zDec.c, C/LzmaDec.c, ...), where CMake looks for them.
if [ ! -f "$deps/7zip/C/7zDec.c" ]; then
    add_deb_src
    rm -rf "$deps/7zip-download" && mkdir -p "$deps/7zip-download"
    (cd "$deps/7zip-download" && fetch_source --download-only 7zip)
    rm -rf "$deps/7zip" && mkdir -p "$deps/7zip"
    tar -xf "$(ls "$deps"/7zip-download/7zip_*.orig.tar.* | head -n1)" -C "$deps/7zip" --strip-components=1
    rm -rf "$deps/7zip-download"
fi

# libjpeg-turbo for the Windows builds: Debian's source package with its patches, built once
# per architecture with the mingw-w64 compiler as a static library (the libjpeg API, no SIMD)
# into build/deps/libjpeg-turbo-win32 (i686, the product) or -win64 (x86_64, the twin the
# Wine tests run where 32-bit Wine is emulated): lib/libjpeg.a, include/. The host uses
# libjpeg62-turbo-dev.
build_jpeg_win() {  # build_jpeg_win TOOLCHAIN_ARCH OUT_FOLDER
    local arch=$1 out=$2
    [ -f "$out/lib/libjpeg.a" ] && return 0
    add_deb_src
    local work="$deps/libjpeg-turbo-work-$arch"
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && fetch_source libjpeg-turbo)
    local jsrc
    jsrc="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)"
    # The install prefix is never installed to; without one its configure step fails.
    cmake -S "$jsrc" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DENABLE_SHARED=OFF \
        -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_ARITH_ENC=OFF >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log" >&2; exit 1; }
    cmake --build "$work/build" -j2 --target jpeg-static >"$work/build.log" 2>&1 ||
        { tail -40 "$work/build.log" >&2; exit 1; }
    rm -rf "$out.new" && mkdir -p "$out.new/lib" "$out.new/include"
    cp "$work/build/libjpeg.a" "$out.new/lib/"
    cp "$work/build/jconfig.h" "$jsrc/jpeglib.h" "$jsrc/jmorecfg.h" "$jsrc/jerror.h" "$out.new/include/"
    rm -rf "$out" && mv "$out.new" "$out"
    rm -rf "$work"
}
build_jpeg_win i686 "$deps/libjpeg-turbo-win32"
build_jpeg_win x86_64 "$deps/libjpeg-turbo-win64"

# libsodium for the Windows builds (the catalogue's signature): Debian's source package with
# its patches, configured for the mingw-w64 target as a static library with only the
# minimal API (which keeps Ed25519 verification and BLAKE2b), into
# build/deps/libsodium-<win32|win64> (lib/libsodium.a, include/). The host uses libsodium-dev.
# ARCH is i686 (the program) or x86_64 (the 64-bit test build).
build_libsodium() {
    local arch="$1" name
    case "$arch" in
        i686) name=win32 ;;
        x86_64) name=win64 ;;
        *) echo "build_libsodium: unknown architecture $arch" >&2; return 1 ;;
    esac
    local out="$deps/libsodium-$name" work="$deps/libsodium-work-$name"
    [ -f "$out/lib/libsodium.a" ] && return 0
    command -v "$arch-w64-mingw32-gcc" >/dev/null || { echo "the $arch mingw-w64 compiler is missing" >&2; return 1; }
    add_deb_src
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && fetch_source libsodium)
    local src
    src="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libsodium-*' | head -n1)"
    # The source package holds no generated configure script (Debian's build makes it too).
    # No SSP: its runtime would have to come along as a DLL or an extra static library.
    (cd "$src" && autoreconf -fi >"$work/autoreconf.log" 2>&1 && ./configure --host="$arch-w64-mingw32" --prefix="$out.new" --disable-shared --enable-static \
        --enable-minimal --disable-ssp --disable-pie --without-pthreads >"$work/configure.log" 2>&1) ||
        { tail -40 "$work/configure.log" >&2; return 1; }
    (cd "$src" && make -j2 >"$work/build.log" 2>&1 && make install >>"$work/build.log" 2>&1) ||
        { tail -40 "$work/build.log" >&2; return 1; }
    rm -rf "$out.new/lib/pkgconfig" "$out.new/lib/libsodium.la"
    rm -rf "$out" && mv "$out.new" "$out"
    rm -rf "$work"
}
build_libsodium i686
build_libsodium x86_64

# Wine's server as Debian builds it, with one change of ours (scripts/wineserver-sd.patch): it
# keeps each file's security descriptor whole in the extended attribute user.wine.sd. Wine
# 8.0 itself keeps none: it turns a descriptor it is given into Unix mode bits and makes one
# up from the mode bits when asked, so an access list never reads back as it was set. The
# Wine tests run this server (scripts/wine-lib.sh), so that the contract suite reads real
# lists back. From the source package of the installed version, whose protocol the Wine
# clients speak; into build/deps/wineserver-sd/wineserver, built again when either changes.
build_wineserver_sd() {
    local out="$deps/wineserver-sd" work="$deps/wineserver-sd-work" patch="$root/scripts/wineserver-sd.patch"
    local version stamp src
    version="$(dpkg-query -W -f='${Version}' wine)"
    stamp="$version $(sha256sum <"$patch" | cut -c1-64)"
    [ -x "$out/wineserver" ] && [ "$(cat "$out/stamp" 2>/dev/null)" = "$stamp" ] && return 0
    add_deb_src
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && fetch_source "wine=$version")
    src="$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'wine-*' | head -n1)"
    # Only the server is built: configure makes its header (--no-create leaves out the
    # makefiles, which want sources Debian's full build generates first), and the request
    # tables are generated as Debian's build generates them.
    (cd "$src" && patch -p1 <"$patch" &&
        ./debian/scripts/generate server/trace.generated make_requests &&
        ./debian/scripts/generate server/request.generated make_requests && ./tools/make_requests &&
        autoreconf -fi && ./configure --no-create --enable-win64 --without-x --without-freetype --without-mingw \
        --disable-tests && ./config.status include/config.h) >"$work/configure.log" 2>&1 ||
        { tail -40 "$work/configure.log" >&2; return 1; }
    local sources
    sources="$(sed -n '/^C_SRCS/,/^$/p' "$src/server/Makefile.in" | grep -o '[a-z_0-9]*\.c')"
    mkdir -p "$work/obj"
    # shellcheck disable=SC2016
    (cd "$src/server" && printf '%s\n' $sources | xargs -P 4 -I{} sh -c \
        'gcc -c -O2 -I../include -I. -D__WINESRC__ -D_GNU_SOURCE -D_REENTRANT \
            -DNLSDIR="\"/usr/share/wine/nls\"" -DBIN_TO_NLSDIR="\"../share/wine/nls\"" "$1" -o "$2/obj/${1%.c}.o"' \
        _ {} "$work" && gcc "$work"/obj/*.o -o "$work/wineserver" -lrt) >"$work/build.log" 2>&1 ||
        { tail -40 "$work/build.log" >&2; return 1; }
    rm -rf "$out" && mkdir -p "$out"
    mv "$work/wineserver" "$out/wineserver"
    printf '%s\n' "$stamp" >"$out/stamp"
    rm -rf "$work"
}
build_wineserver_sd
