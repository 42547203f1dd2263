#!/usr/bin/env python3
"""Whole file trees into and out of partition image files, with DOS attributes.

NTFS: ntfs-3g (FUSE) mounts the image file in a temporary folder, never a device; DOS
attributes through the xattr system.ntfs_attrib_be. FAT: mtools (mmd, mcopy, mattrib).
A tree is {path: bytes} with '/'-separated paths relative to the root; folders is a set of
paths; attrs is {path: bits} (read-only 1, hidden 2, system 4, archive 0x20).
"""
import os
import re
import subprocess
import tempfile
import time

XATTR = 'system.ntfs_attrib_be'
FAT_ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', MTOOLS_NO_VFAT='0')
ATTR_LETTERS = {'R': 1, 'H': 2, 'S': 4, 'A': 0x20}


def _run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120, **kw)


class _NtfsMount:
    def __init__(self, image, writable):
        self.image, self.writable = image, writable

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix='qwntfs-')
        _run(['ntfs-3g', self.image, self.dir, '-o', 'rw' if self.writable else 'ro'])
        return self.dir

    def __exit__(self, *exc):
        # A child that another test thread forks holds copies of this thread's descriptors
        # until it runs its program: the mount may be busy for a moment under load.
        deadline = time.monotonic() + 30
        while subprocess.run(['fusermount', '-u', self.dir], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE).returncode != 0:
            if time.monotonic() > deadline:
                _run(['fusermount', '-u', self.dir])  # fails with fusermount's own message
            time.sleep(0.1)
        # The unmount returns before ntfs-3g has written its last changes and ended: the
        # image is whole only once it has.
        while subprocess.run(['pgrep', '-f', '-x', re.escape(f'ntfs-3g {self.image} {self.dir} ') + '.*'],
                             stdout=subprocess.PIPE).returncode == 0:
            if time.monotonic() > deadline:
                raise TimeoutError(f'ntfs-3g did not end after unmounting {self.dir}')
            time.sleep(0.05)
        os.rmdir(self.dir)


def _parents(path):
    parts = path.split('/')[:-1]
    return ['/'.join(parts[:i + 1]) for i in range(len(parts))]


def write_tree(fs, image, tree, folders=(), attrs=None):
    attrs = attrs or {}
    every_folder = sorted(set(folders) | {p for f in tree for p in _parents(f)}, key=len)
    if fs == 'ntfs':
        with _NtfsMount(image, True) as root:
            for d in every_folder:
                os.makedirs(os.path.join(root, d), exist_ok=True)
            for name, data in tree.items():
                with open(os.path.join(root, name), 'wb') as f:
                    f.write(data)
            for name, bits in attrs.items():
                os.setxattr(os.path.join(root, name), XATTR, bits.to_bytes(4, 'big'))
        return
    for d in every_folder:
        _run(['mmd', '-i', image, '::/' + d], env=FAT_ENV)
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, 'f')
        for name, data in tree.items():
            with open(src, 'wb') as f:
                f.write(data)
            _run(['mcopy', '-o', '-i', image, src, '::/' + name], env=FAT_ENV)
    for name, bits in attrs.items():
        flags = [('+' if bits & v else '-') + k.lower() for k, v in ATTR_LETTERS.items()]
        _run(['mattrib', '-i', image] + flags + ['::/' + name], env=FAT_ENV)


def read_tree(fs, image):
    """(files {path: bytes}, folders set, attrs {path: bits}) of the whole volume."""
    files, folders, attrs = {}, set(), {}
    if fs == 'ntfs':
        with _NtfsMount(image, False) as root:
            for d, dirs, names in os.walk(root):
                rel = os.path.relpath(d, root)
                for n in dirs + names:
                    path = n if rel == '.' else rel + '/' + n
                    full = os.path.join(d, n)
                    attrs[path] = int.from_bytes(os.getxattr(full, XATTR), 'big')
                    if n in dirs:
                        folders.add(path)
                    else:
                        with open(full, 'rb') as f:
                            files[path] = f.read()
        # NTFS's own metadata files are not the volume's content.
        for k in [k for k in list(files) + list(folders) if k.startswith('$') or k == 'System Volume Information']:
            files.pop(k, None)
            folders.discard(k)
        return files, folders, attrs
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, 'tree')
        os.mkdir(out)
        # mdir fails on an empty root ("File \"::/\" not found"): that volume has nothing to copy out
        r = subprocess.run(['mdir', '-/', '-b', '-i', image, '::/'], env=FAT_ENV, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=120)
        listing = r.stdout.decode('utf-8', 'replace')
        if r.returncode != 0 and (listing.strip() or b'not found' not in r.stderr):
            raise subprocess.CalledProcessError(r.returncode, r.args, r.stdout, r.stderr)
        if not listing.strip():
            return files, folders, attrs
        _run(['mcopy', '-s', '-n', '-m', '-i', image, '::/*', out], env=FAT_ENV)
        for d, dirs, names in os.walk(out):
            rel = os.path.relpath(d, out)
            for n in dirs:
                folders.add(n if rel == '.' else rel + '/' + n)
            for n in names:
                with open(os.path.join(d, n), 'rb') as f:
                    files[n if rel == '.' else rel + '/' + n] = f.read()
        text = _run(['mattrib', '-/', '-i', image, '::/'], env=FAT_ENV).stdout.decode('utf-8', 'replace')
        for line in text.splitlines():
            # "  A  SH  ::/BOOT.INI": flag columns, then the path
            at = line.find('::/')
            if at < 0:
                continue
            bits = 0
            for ch in line[:at]:
                bits |= ATTR_LETTERS.get(ch, 0)
            attrs[line[at + 3:]] = bits
    return files, folders, attrs
