#!/usr/bin/env python3
"""Writes the imaging benchmark's folder tree: FILES files of mixed sizes and contents,
about BYTES in all; the tree is the same on every run (a fixed random start).

    imaging_tree.py DIR FILES BYTES

Sizes: most files are small (64 B to 32 KiB), one in twenty is 32 KiB to 1 MiB, one in
two hundred is MB-sized and takes what is left of BYTES. Contents, picked per file: text
(compresses well), random bytes (does not compress) or binary-like (random with runs of
zeros, compresses somewhat), so the compressor meets what a system partition holds.
About fifty files share a folder, three folders deep.
"""
import math
import os
import random
import sys

POOL = 16 << 20
WORDS = ("the system partition image file folder windows driver service restore backup "
         "registry program data user setting version update network device error value "
         "0 1 2 16 256 4096 ; = { } ( ) < > / \\ . , \n").split(" ")


def text_pool(rng):
    out, size = [], 0
    while size < POOL:
        w = rng.choice(WORDS) + " "
        out.append(w)
        size += len(w)
    return "".join(out).encode()[:POOL]


def binary_pool(rng):
    data = bytearray(rng.randbytes(POOL))
    at = 0
    while at < POOL:
        run = rng.randrange(16, 2048)
        data[at:at + run] = bytes(min(run, POOL - at))
        at += run + rng.randrange(64, 4096)
    return bytes(data)


def log_uniform(rng, low, high):
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))


def main():
    folder, files, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(20261214)
    pools = {"text": text_pool(rng), "binary": binary_pool(rng)}
    big = max(2, files // 200)
    medium = files // 20
    sizes = [log_uniform(rng, 32 << 10, 1 << 20) for _ in range(medium)]
    sizes += [log_uniform(rng, 64, 32 << 10) for _ in range(files - big - medium)]
    left = max(total - sum(sizes), big << 20)
    weights = [rng.uniform(0.5, 1.5) for _ in range(big)]
    sizes += [int(left * w / sum(weights)) for w in weights]
    rng.shuffle(sizes)
    for n, size in enumerate(sizes):
        sub = os.path.join(folder, f"d{n // 2500:02d}", f"e{n // 250 % 10}", f"f{n // 50 % 5}")
        if n % 50 == 0:
            os.makedirs(sub, exist_ok=True)
        kind = rng.choices(("text", "random", "binary"), (4, 4, 2))[0]
        if kind == "random":
            data = os.urandom(size)
        else:
            pool = pools[kind]
            data = b""
            while len(data) < size:  # files larger than the pool repeat it from a new place
                at = rng.randrange(POOL)
                data += pool[at:at + size - len(data)]
        ext = {"text": "txt", "random": "bin", "binary": "dll"}[kind]
        with open(os.path.join(sub, f"file{n:05d}.{ext}"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
