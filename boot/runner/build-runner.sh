#!/usr/bin/env bash
# Builds the boot-time runner: a static i386 Linux program for the RAM system's
# /sbin/qwrunner. Usage: build-runner.sh OUTFILE
# Reproducible: fixed source order and relative paths, no build id, no timestamps, stripped.
# Needs g++-multilib (Debian); the result cannot run on this 64-bit host, only in the RAM system.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUTFILE" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
src="$(cd "$here/../../src" && pwd)"
out="$(realpath -m "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

sources=(
  bootjob/job_line.cpp bootjob/drive_letters.cpp bootjob/ghost_numbering.cpp bootjob/disk_identity.cpp bootjob/job_targets.cpp bootjob/job_attempts.cpp
  bootjob/cp936.cpp bootjob/cp936_table.cpp bootjob/utf8.cpp bootjob/name_case.cpp
  bootjob/efi_load_option.cpp
  boottime/boot_log.cpp boottime/boot_request.cpp boottime/contract.cpp boottime/firmware_entries.cpp boottime/regf.cpp boottime/volume_paths.cpp
  boottime/windows_letters.cpp boottime/screen_draw.cpp boottime/screen_font.cpp boottime/tool_progress.cpp
  partition_table.cpp file_system.cpp efivarfs_format.cpp
  linux_disks.cpp linux_efi_variables.cpp linux_machine.cpp linux_screen.cpp linux_volume.cpp main.cpp
)
flags=(-m32 -march=i686 -std=c++20 -Os -Wall -Wextra -ffunction-sections -fdata-sections
       -fno-ident -ffile-prefix-map="$here"=. -ffile-prefix-map="$src"=. -I"$here" -I"$src")
objs=()
for s in "${sources[@]}"; do
  if [ -f "$here/$s" ]; then file="$here/$s"; else file="$src/$s"; fi
  obj="$work/$(echo "$s" | tr / _).o"
  (cd "$work" && g++ "${flags[@]}" -c "$file" -o "$obj")
  objs+=("$obj")
done
(cd "$work" && g++ -m32 -static -Os -Wl,--gc-sections -Wl,--build-id=none -Wl,--hash-style=gnu -s \
  "${objs[@]}" -o qwrunner)
mkdir -p "$(dirname "$out")"
cp "$work/qwrunner" "$out"
