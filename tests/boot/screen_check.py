"""What the boot tests look for on the RAM system's screen, from qemu's screendumps (PPM): the
program's colours (src/boottime/screen_draw.h) and how far its bar is filled."""
import os
import re

BACKGROUND = bytes([0x12, 0x3a, 0x34])
TEXT = bytes([0xf2, 0xf2, 0xec])
BAR = bytes([0x6c, 0xc8, 0x8a])
WARNING = bytes([0xff, 0xc8, 0x4a])


def read_ppm(path):
    """(width, height, RGB bytes), or None when the file is no binary PPM."""
    if not os.path.exists(path):
        return None
    with open(path, 'rb') as f:
        data = f.read()
    m = re.match(rb'P6\s+(\d+)\s+(\d+)\s+255\s', data)
    if not m:
        return None
    return int(m.group(1)), int(m.group(2)), data[m.end():]


def problems(path, what, colours=(('text', TEXT),)):
    """What is wrong with a screendump that must show the program's screen with these colours."""
    ppm = read_ppm(path)
    if not ppm:
        return ['%s: no screendump %s' % (what, path)]
    w, h, px = ppm
    seen = {}
    for y in range(0, h, 4):
        for x in range(0, w, 4):
            i = (y * w + x) * 3
            seen[px[i:i + 3]] = seen.get(px[i:i + 3], 0) + 1
    out = []
    if w < 640:
        out.append('%s: the screen is %dx%d, no framebuffer mode' % (what, w, h))
    total = sum(seen.values())
    if seen.get(BACKGROUND, 0) < total // 2:
        out.append("%s: the screen is not the program's (background on %d of %d samples)" % (
            what, seen.get(BACKGROUND, 0), total))
    for name, c in colours:
        if not seen.get(c):
            out.append('%s: no %s on the screen' % (what, name))
    return out


def bar_filled(path):
    """The bar's filled part in thousandths of its width (as screen_draw.cpp lays it out), or
    None without a screendump."""
    ppm = read_ppm(path)
    if not ppm:
        return None
    w, h, px = ppm
    bw, bh = max(40, w * 3 // 5), max(8, h // 32)
    x0, y = (w - bw) // 2, h * 52 // 100 + bh // 2
    filled = sum(1 for x in range(x0, x0 + bw) if px[(y * w + x) * 3:(y * w + x) * 3 + 3] == BAR)
    return filled * 1000 // bw
