#!/usr/bin/env python3
"""One whole restore in qemu: a product payload folder (real runner, static qwghost and
mkntfs, built with --runner and --imaging-dir) boots through the one-shot set, takes the
job ghost.ba_ and restores an image made with `qwimage capture` onto partition 1:1.

usage: test_imaging_restore.py PAYLOAD_DIR QWIMAGE
Checks on the serial log that the tool ended with status 0, then reads the restored
partition back from the disk image: the captured files are there with their bytes, the
file that was on the partition before is gone, and the boot-code sectors came from the image.
"""
import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qemu_harness as h  # noqa: E402
from test_boot_chain import files_of  # noqa: E402



def job(image_part, target, image):
    """The job as the staging writes it: the numbers, then the partitions' identities and the
    image's SHA-256."""
    return (b'Ghost.exe -nousb -clone,mode=pload,src="1:2\\t.gho:1",dst=1:1 -fro -crcignore -sure -rb -fx '
            b'-afile="GHOSTERR.TXT" -qwsrc=%s -qwdst=%s -qwimage=sha256:%s\r\nrestart\r\n' % (
                h.mbr_identity(h.SIGNATURE, image_part.start * 512).encode(),
                h.mbr_identity(h.SIGNATURE, target.start * 512).encode(), hashlib.sha256(image).hexdigest().encode()))


def captured_image(work, qwimage, files):
    """An image of a fresh 24 MiB NTFS partition holding `files`."""
    part = os.path.join(work, 'source.img')
    with open(part, 'wb') as f:
        f.truncate(24 * 1024 * 1024)
    h.run(['mkntfs', '-F', '-Q', '-q', '-L', 'SRC', part])
    for name, data in files.items():
        src = os.path.join(work, 'in.bin')
        with open(src, 'wb') as f:
            f.write(data)
        h.run(['ntfscp', '-f', '-q', part, src, name])
    image = os.path.join(work, 't.gho')
    h.run([qwimage, 'capture', part, image, '-z3'])
    with open(part, 'rb') as f:
        boot_code = f.read(16 * 512)[0x54:]
    with open(image, 'rb') as f:
        return f.read(), boot_code


def main():
    payloads, qwimage = sys.argv[1], os.path.abspath(sys.argv[2])
    work = h.workdir()
    try:
        content = {'/hello.txt': b'restored by qwghost\r\n',
                   '/big.bin': bytes((i * 7 + i // 251) & 0xFF for i in range(1 << 20))}
        image, boot_code = captured_image(work, qwimage, content)
        target = h.Part('ntfs', 64, {'/old.txt': b'the old system\r\n'}, active=True)
        files = files_of(payloads, ['nv'])
        holder = h.Part('ntfs', 64, files)
        h.layout([target, holder])
        holder.files.update({'/t.gho': image, '/ghost.ba_': job(holder, target, image)})
        disk = h.Disk(work, [target, holder])
        data = disk.read_file(1, '/nvldr.mbr')
        disk.install_emulator(data, (len(data) + 511) // 512,
                              'BOOTMGR-EMU bootsector path \\nvldr.mbr device partition 2')
        log = os.path.join(work, 'serial.log')
        text, rc, secs = h.boot([disk.path], log, timeout=420)
        problems = []
        # the runner writes to the screen and to qwboot.log on the drive it worked on
        try:
            text += disk.read_file(1, '/qwboot.log').decode('utf-8', 'replace')
        except subprocess.CalledProcessError:
            problems.append('no qwboot.log on 1:2')
        if rc != 0:
            problems.append('qemu did not end by a restart (status %d, 124 = time-out)' % rc)
        for w in ['wrote D:\\ghost.try: attempt 1 of 2', 'took D:\\Ghost.ba_ as the job; it stays until the imaging tool',
                  'the imaging tool ended with status 0', 'the job is done', 'deleted D:\\Ghost.ba_']:
            if w not in text:
                problems.append('missing on serial: %r' % w)
        for name, want in content.items():
            try:
                got = disk.read_file(0, name)
            except subprocess.CalledProcessError:
                got = None
            if got != want:
                problems.append('%s on 1:1 does not hold the captured bytes' % name)
        try:
            disk.read_file(0, '/old.txt')
            problems.append('/old.txt is still on 1:1: the partition was not formatted afresh')
        except subprocess.CalledProcessError:
            pass
        # the job and its marker went once the tool had finished
        for gone in ('/ghost.ba_', '/ghost.try', '/Novari.ima'):
            try:
                disk.read_file(1, gone)
                problems.append('%s is still on 1:2' % gone)
            except subprocess.CalledProcessError:
                pass
        with open(disk.path, 'rb') as f:
            f.seek(target.start * 512)
            if f.read(16 * 512)[0x54:] != boot_code:
                problems.append("1:1's boot code does not come from the image")
        print('%s restore in qemu (%.0f s)' % ('FAIL' if problems else 'ok  ', secs))
        for p in problems:
            print('   ', p)
        if problems:
            for line in text.replace('\r', '').splitlines()[-40:]:
                print('     |', line)
        return 1 if problems else 0
    finally:
        h.cleanup(work)


if __name__ == '__main__':
    sys.exit(main())
