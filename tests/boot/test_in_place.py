#!/usr/bin/env python3
"""A load in place, booted for real: a PC with one NTFS partition C: (the boot manager's files,
the one-shot set and its job in its root, the image in \\QWGhost\\System, a personal backup in
\\QWGhost\\资料备份) boots through the one-shot set; the real runner and imaging tool apply the image
onto C: itself with -qwinplace.

usage: test_in_place.py PAYLOAD_DIR QWIMAGE
Cases: the load done in one start; a damaged image refused before anything is removed; a start
cut while the tool removes the old files, and one cut while it applies the image (qemu ended when
the tool's line shows on the serial line), each finished by the next start. Afterwards C: must hold the image's files, the whole \\QWGhost byte for byte and the
boot manager's files, and nothing of the old system.
"""
import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qemu_harness as h  # noqa: E402
from test_boot_chain import files_of  # noqa: E402
from test_imaging_restore import captured_image  # noqa: E402

IMAGE = '/QWGhost/System/t.gho'
KEPT = {'/QWGhost/资料备份/我的文档/报告.txt': '个人资料，必须保留\r\n'.encode('utf-8'),
        '/bootmgr': b'the boot manager\r\n', '/Boot/BCD': b'the store\r\n'}
OLD = {'/old.txt': b'the old system\r\n', '/Windows/system32/old.sys': b'old driver\r\n'}
CONTENT = {'/hello.txt': b'applied in place\r\n', '/new.sys': b'new driver\r\n',
           '/big.bin': bytes((i * 7 + i // 251) & 0xFF for i in range(1 << 20))}


def job(part, image):
    ident = h.mbr_identity(h.SIGNATURE, part.start * 512).encode()
    return (b'Ghost.exe -nousb -clone,mode=pload,src="1:1\\QWGhost\\System\\t.gho:1",dst=1:1 -fro -crcignore -sure '
            b'-rb -fx -afile="GHOSTERR.TXT" -qwsrc=%s -qwdst=%s -qwimage=sha256:%s -qwinplace\r\nrestart\r\n' % (
                ident, ident, hashlib.sha256(image).hexdigest().encode()))


def read(disk, name):
    try:
        return disk.read_file(0, name)
    except subprocess.CalledProcessError:
        return None


def run_case(payloads, qwimage, name, damaged, cut=None):
    work = h.workdir()
    problems, text, secs = [], '', 0.0
    try:
        image, _ = captured_image(work, qwimage, CONTENT)
        staged = image
        if damaged:  # a byte of the image's data changed after its digest was taken
            at = len(image) // 2
            staged = image[:at] + bytes([image[at] ^ 0xFF]) + image[at + 1:]
        c = h.Part('ntfs', 96, active=True)
        h.layout([c])
        files = dict(files_of(payloads, ['nv']), **KEPT, **OLD, **{IMAGE: staged, '/ghost.ba_': job(c, image)})
        tree = {k.lstrip('/'): v for k, v in files.items()}
        folders = {'/'.join(k.split('/')[:i]) for k in tree for i in range(1, k.count('/') + 1)}
        c.tree = (tree, folders, {})
        disk = h.Disk(work, [c])
        data = disk.read_file(0, '/nvldr.mbr')
        disk.install_emulator(data, (len(data) + 511) // 512, 'BOOTMGR-EMU bootsector path \\nvldr.mbr device partition 1')
        starts = ['cut', 'done'] if cut else ['done']  # cut: the tool's line the power goes at
        for n, how in enumerate(starts):
            log = os.path.join(work, 'serial%d.log' % n)
            out, rc, s = h.boot([disk.path], log, timeout=420, cut_at=cut if how == 'cut' else None)
            secs += s
            text += out
            if how == 'cut' and rc != 'cut':
                problems.append('start %d: the tool never printed %r (qemu: %r)' % (n + 1, cut, rc))
            elif how != 'cut' and rc != 0:
                problems.append('start %d: qemu did not end by a restart (status %s)' % (n + 1, rc))
        text = text.replace('\r', '')
        # \QWGhost stays byte for byte whatever happened; so do the boot manager's files
        for k, v in dict(KEPT, **{IMAGE: staged}).items():
            if read(disk, k) != v:
                problems.append('%s was not kept byte for byte' % k)
        if damaged:
            if 'the imaging tool ended with status 1' not in text:
                problems.append('the damaged image was not refused with the partition untouched')
            for k, v in OLD.items():
                if read(disk, k) != v:
                    problems.append('%s changed although the image was refused' % k)
            for k in CONTENT:
                if read(disk, k) is not None:
                    problems.append('%s was applied from a damaged image' % k)
        else:
            if 'the job is done' not in text:
                problems.append('the runner did not say the job is done')
            for k, v in CONTENT.items():
                if read(disk, k) != v:
                    problems.append('%s does not hold the image\'s bytes' % k)
            for k in OLD:
                if read(disk, k) is not None:
                    problems.append('%s of the old system is still there' % k)
        for gone in ('/ghost.ba_', '/ghost.try', '/Novari.ima', '/nvldr', '/nvldr.mbr'):
            if read(disk, gone) is not None:
                problems.append('%s is still there' % gone)
    except Exception as e:  # a broken case is a failure with its reason
        problems.append('%s: %s' % (type(e).__name__, e))
    finally:
        h.cleanup(work)
    print('%s %s (%.0f s)' % ('FAIL' if problems else 'ok  ', name, secs), flush=True)
    for p in problems:
        print('   ', p)
    if problems:
        for line in text.splitlines()[-50:]:
            print('     |', line)
    return not problems


def main():
    payloads, qwimage = sys.argv[1], os.path.abspath(sys.argv[2])
    # The runner copies the tool's lines to the serial line: a cut falls while it removes the
    # old files, or while it applies the image.
    cases = [('in-place load', False), ('in-place load of a damaged image', True),
             ('in-place load cut while removing the old files, then done', False, 'qwghost: removed \\'),
             ('in-place load cut while applying the image, then done', False, 'qwghost: writing the partition:')]
    ok = sum(run_case(payloads, qwimage, *c) for c in cases)
    print('%d passed, %d failed' % (ok, len(cases) - ok))
    return 0 if ok == len(cases) else 1


if __name__ == '__main__':
    sys.exit(main())
