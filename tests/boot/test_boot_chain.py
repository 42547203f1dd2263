#!/usr/bin/env python3
"""Boots the payloads under qemu through a stand-in of the Windows boot managers and checks
each stage of the chain on the serial console:
boot manager -> ?vldr.mbr / ?vldr head -> search for ?VLDR -> GRUB core -> search for the
RAM-disk image -> kernel + initramfs -> /init -> /sbin/qwrunner (no job here: it finds the
image, puts the boot path back, deletes the set and restarts; test_boot_contract.py runs jobs).

usage: test_boot_chain.py PAYLOAD_DIR [-k NAME_SUBSTRING] [-j JOBS]
"""
import argparse
import concurrent.futures
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qemu_harness as h  # noqa: E402

SETS = {
    'nv': dict(mbr='NT6/MBR', ldr='NT5/LDR', ima='NT5/IMA', mbr_name='/nvldr.mbr',
               ldr_name='/nvldr', ima_name='/Novari.ima', set='one-shot'),
    'rv': dict(mbr='PLD/MBR', ldr='PLD/LDR', ima='PLD/IMA', mbr_name='/rvldr.mbr',
               ldr_name='/rvldr', ima_name='/RV.ima', set='restore-entry'),
}


def files_of(payloads, sets, with_image=True):
    out = {}
    for s in sets:
        d = SETS[s]
        keys = [('mbr', 'mbr_name'), ('ldr', 'ldr_name')] + ([('ima', 'ima_name')] if with_image else [])
        for k, n in keys:
            with open(os.path.join(payloads, d[k]), 'rb') as f:
                out[d[n]] = f.read()
    return out


# name, boot manager, set started, partitions [(fs, holds payload sets, image present)], partition
# holding the started file (0-based), expected partition seen by the runner, cpu
# (a USB stick: test_boot_contract.py)
CASES = [
    ('bootmgr-ntfs-p1', 'bootmgr', 'nv', [('ntfs', ['nv'], True)], 0, 'sda1', None),
    ('bootmgr-ntfs-p2-behind-p1-without', 'bootmgr', 'nv',
     [('ntfs', [], False), ('ntfs', ['nv'], True)], 1, 'sda2', None),
    ('bootmgr-fat32', 'bootmgr', 'nv', [('fat32', ['nv'], True)], 0, 'sda1', None),
    ('ntldr-ntfs', 'ntldr', 'nv', [('ntfs', ['nv'], True)], 0, 'sda1', 'pentium3'),
    ('bootmgr-rv-ntfs-both-sets', 'bootmgr', 'rv', [('ntfs', ['nv', 'rv'], True)], 0, 'sda1', None),
    ('ntldr-rv-fat32-p2', 'ntldr', 'rv', [('ntfs', [], False), ('fat32', ['rv'], True)], 1, 'sda2',
     'qemu64'),
    ('image-missing-reboots', 'bootmgr', 'nv', [('ntfs', ['nv'], False)], 0, None, None),
]


def run_case(payloads, case):
    name, manager, sset, layout, start_part, seen, cpu = case
    d = SETS[sset]
    work = h.workdir()
    try:
        parts = []
        for fs, sets, image in layout:
            files = files_of(payloads, sets, image) if sets else {'/other.txt': b'not the loader\r\n'}
            # the staging leaves the payloads read-only, hidden and system
            attrs = {n: '+r +h +s' for n in files} if sets and fs == 'fat32' else {}
            parts.append(h.Part(fs, 64, files, active=not parts, attrs=attrs))
        disk = h.Disk(work, parts)
        if manager == 'bootmgr':
            # BCD: application bootsector, path \?vldr.mbr, device partition=<that partition>
            data = disk.read_file(start_part, d['mbr_name'])
            sectors = (len(data) + 511) // 512
            text = 'BOOTMGR-EMU bootsector path \\%s device partition %d (%d bytes)' % (
                d['mbr_name'][1:], start_part + 1, len(data))
        else:
            # boot.ini: C:\?vldr="title" - NTLDR reads the first 16 sectors of the file
            data = disk.read_file(start_part, d['ldr_name'])
            sectors = 16
            text = 'NTLDR-EMU boot.ini C:\\%s="title" partition %d (first 16 sectors)' % (
                d['ldr_name'][1:], start_part + 1)
        disk.install_emulator(data, sectors, text)
        log = os.path.join(work, 'serial.log')
        text_out, rc, secs = h.boot([disk.path], log, timeout=150, cpu=cpu)
        problems = []
        if rc != 0:
            problems.append('qemu did not end by a restart (status %d, 124 = time-out)' % rc)
        want = [text]
        fs = 'ntfs' if layout[start_part][0] == 'ntfs' else 'vfat'
        if seen:
            want += ['qw loader: %s, looking for %s' % (d['set'], d['ima_name']),
                     'qw init: disks:',
                     'qwrunner: start: set=%s image=%s uuid=' % (d['set'], d['ima_name']),
                     'qwrunner:   partition %s: /dev/%s, %s' % (seen[3:], seen, fs),
                     'qwrunner: working on ', ' = /dev/%s, the last drive holding %s' % (seen, d['ima_name'][1:]),
                     'qwrunner: reboot']
        else:
            want += ['qw loader: cannot boot %s' % d['ima_name']]
        for w in want:
            if w not in text_out:
                problems.append('missing on serial: %r' % w)
        if seen and ('uuid=\n' in text_out.replace('\r', '') or 'note: GRUB found' in text_out):
            problems.append('GRUB gave no file-system id (qw.uuid), or not the one of the drive worked on')
        if not seen and 'qwrunner' in text_out:
            problems.append('the runner started without an image')
        return name, problems, secs, text_out
    finally:
        h.cleanup(work)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('payloads')
    ap.add_argument('-k', default='')
    ap.add_argument('-j', type=int, default=2)
    a = ap.parse_args()
    cases = [c for c in CASES if a.k in c[0]]
    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.j) as ex:
        for name, problems, secs, out in ex.map(lambda c: run_case(a.payloads, c), cases):
            if h.report(name, problems, secs, out, 25):
                passed += 1
            else:
                failed += 1
    print('%d passed, %d failed' % (passed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
