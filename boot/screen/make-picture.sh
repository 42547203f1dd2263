#!/bin/bash
# The product's picture for the boot-time screen, from the program's icon: "QWPICT1\0",
# u16 width, u16 height, RGBA rows (src/boottime/screen_draw.h).
# usage: make-picture.sh ICON SIZE OUT
set -euo pipefail
icon=$1 size=$2 out=$3
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
convert "${icon}[0]" -resize "${size}x${size}" -depth 8 rgba:"$tmp"
[ "$(stat -c %s "$tmp")" -eq $((size * size * 4)) ] || { echo "make-picture: unexpected size" >&2; exit 1; }
{ printf 'QWPICT1\0'; printf "\\x$(printf %02x $((size & 255)))\\x$(printf %02x $((size >> 8)))"
  printf "\\x$(printf %02x $((size & 255)))\\x$(printf %02x $((size >> 8)))"; cat "$tmp"; } > "$out"
