#!/usr/bin/env python3
"""Renders the boot-time screen's glyphs from a font into the RAM disk's glyph file.

Every character of the screen's texts (the string literals of the given source files) and
printable ASCII is rendered once with ImageMagick at one point size; the file's format is
described in src/boottime/screen_font.h. The same font and sources give the same bytes.

usage: make-glyphs.py --font FILE --points N --out FILE SOURCE...
"""
import argparse
import re
import struct
import subprocess
import sys


def literals(path):
    text = open(path, encoding='utf-8').read()
    # Comments go first: their words are no screen text.
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    return re.findall(r'"((?:[^"\\\n]|\\.)*)"', text)


def render(font, points, ch):
    out = subprocess.run(['convert', '-background', 'black', '-fill', 'white', '-font', font,
                          '-pointsize', str(points), '-depth', '8', 'label:' + ch, 'pgm:-'],
                         check=True, capture_output=True).stdout
    m = re.match(rb'P5\s+(\d+)\s+(\d+)\s+255\s', out)
    if not m:
        sys.exit('make-glyphs: ImageMagick gave no 8-bit PGM for %r' % ch)
    w, h = int(m.group(1)), int(m.group(2))
    pixels = out[m.end():]
    if len(pixels) != w * h:
        sys.exit('make-glyphs: a short PGM for %r' % ch)
    return w, h, pixels


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('--font', required=True)
    ap.add_argument('--points', type=int, required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('sources', nargs='+')
    a = ap.parse_args()
    chars = {chr(c) for c in range(0x20, 0x7f)}
    for src in a.sources:
        for lit in literals(src):
            chars.update(c for c in lit if ord(c) >= 0x80)
    glyphs = []
    height = None
    for ch in sorted(chars):
        # ImageMagick reads a leading '@' as a file name and '\' as an escape.
        label = {'@': '\\@', '\\': '\\\\', '%': '%%'}.get(ch, ch)
        if ch == ' ':
            # A label of blanks alone is refused: its width is what it adds between two letters.
            w2, h, _ = render(a.font, a.points, 'x x')
            w1, _, _ = render(a.font, a.points, 'xx')
            w, px = w2 - w1, bytes((w2 - w1) * h)
        else:
            w, h, px = render(a.font, a.points, label)
        if height is None:
            height = h
        if h != height:
            sys.exit('make-glyphs: %r is %d pixels high, the others %d' % (ch, h, height))
        glyphs.append((ord(ch), w, h, px))
    with open(a.out, 'wb') as f:
        f.write(b'QWGLYPH1' + struct.pack('<HHI', height, height * 4 // 5, len(glyphs)))
        for cp, w, h, px in glyphs:
            f.write(struct.pack('<IHHH', cp, w, h, w) + px)
    print('make-glyphs: %d glyphs, %d pixels high, %s' % (len(glyphs), height, a.out), file=sys.stderr)


if __name__ == '__main__':
    main()
