#!/usr/bin/env python3
"""Real imaging jobs booted in qemu, compared with the simulated PC's prediction.

Each case makes a simulated PC, stages a reinstall, backup or restore entry on it with
`qwsim stage --payloads` (the product's payload folder: the real runner and imaging tool),
and makes qemu disks of the same layout from the simulated volumes. The image file the job
names holds the same files on both sides: a simulated image (QWSIM-IMAGE) for the simulated
PC, a WIM made by `qwimage capture` from an NTFS partition holding those files for qemu.
qemu boots through the boot-manager stand-in, the runner runs qwghost, `qwsim boot` plays
the same start, and afterwards every partition is compared file by file (names ignoring
case, bytes, R/H/S/A bits); an image written by a backup is compared by its content.

usage: test_imaging_jobs.py PAYLOAD_DIR --qwsim QWSIM --qwimage QWIMAGE --stand-ins DIR [-k NAME] [-j JOBS]
"""
import argparse
import base64
import concurrent.futures
import copy
import json
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qemu_harness as h  # noqa: E402
import volume_files  # noqa: E402
from system_hive import system_hive  # noqa: E402
from test_boot_contract import (GEN6, GEN5, MIB, RESTORE_TITLE, SimPc, compare, find_ci,  # noqa: E402
                                qwsim, sim_payload_folder)

# The files of the image the jobs restore: a folder tree with small and larger files.
CONTENT = {
    'Windows/system32/ntoskrnl.exe': b'MZ restored kernel stand-in\r\n' * 300,
    'Windows/win.ini': b'; restored by the imaging tool\r\n',
    'Users/Public/big.bin': bytes((i * 7 + i // 251) & 0xFF for i in range(3 << 20)),
    'bootmgr': b'boot manager of the image\r\n',
}
IMAGE_ATTRS = {'bootmgr': 0x27}  # read-only, hidden, system, archive as Windows keeps it


def layout_profile(base, description, partitions):
    """A profile of `base` with one disk of `partitions` [(size MiB, fs, logical, fields)], at
    the offsets qemu_harness lays them out."""
    prof = copy.deepcopy(base)
    prof['description'] = description
    parts = [h.Part(fs.lower(), size, logical=logical) for size, fs, logical, _ in partitions]
    h.layout(parts)
    prof['disks'] = [{'bus': 'sata', 'style': 'mbr', 'partitions': [
        dict(fields, size_bytes=size * MIB, free_bytes=size * 3 // 4 * MIB, filesystem=fs, offset=p.start * 512)
        for (size, fs, logical, fields), p in zip(partitions, parts)]}]
    return prof, [logical for _, _, logical, _ in partitions]


# Windows 7: unlettered boot partition, C:, an unlettered maker's partition, the data drive
# a logical one; the image on D:.
GEN6_LAYOUT = layout_profile(GEN6, 'Windows 7: boot partition, C:, unlettered OEM partition, logical D:', [
    (32, 'NTFS', False, {'label': 'System Reserved', 'active': True}),
    (64, 'NTFS', False, {'letter': 'C', 'windows': True}),
    (40, 'FAT32', False, {'label': 'OEM'}),
    (128, 'FAT32', True, {'letter': 'D', 'label': 'Data'})])  # room for a backup: half of C:'s data + 64 MiB
# Windows XP on NTFS C: with boot.ini; two logical drives, the backup image on E:.
GEN5_LAYOUT = layout_profile(GEN5, 'Windows XP: C: NTFS with boot.ini, logical D: and E:', [
    (64, 'NTFS', False, {'letter': 'C', 'active': True}),
    (40, 'FAT32', True, {'letter': 'D', 'label': 'DATA'}),
    (48, 'NTFS', True, {'letter': 'E', 'label': 'BACKUP'})])
GEN6_LAYOUT[0]['files'] = {k: v for k, v in GEN6_LAYOUT[0]['files'].items() if not k.endswith('image.gho')}
GEN5_LAYOUT[0]['files'] = {k: v for k, v in GEN5_LAYOUT[0]['files'].items() if not k.endswith('image.gho')}
REINSTALL_IMAGE = 'D:\\QWGhost\\System\\win7.gho'

# name, (profile, logical flags), stage arguments, image the job reads (None: the backup
# image the data page names), boot manager, boot-sector file, changes (usb: a USB stick
# with a decoy image and job is attached)
CASES = [
    ('gen6-reinstall-usb-stick', GEN6_LAYOUT, ['reinstall', '--image', REINSTALL_IMAGE], REINSTALL_IMAGE,
     'bootmgr', 'nvldr.mbr', ('usb',)),
    ('gen6-backup', GEN6_LAYOUT, ['backup'], None, 'bootmgr', 'nvldr.mbr', ()),
    ('gen5-restore-entry', GEN5_LAYOUT, ['restore-entry'], 'backup', 'ntldr', 'rvldr', ()),
]


def sim_image(files, attrs):
    entries, folders = [], set()
    for path in files:
        parts = path.split('/')
        folders.update('\\'.join(parts[:i]) for i in range(1, len(parts)))
    for f in sorted(folders):
        entries.append({'path': f, 'folder': True, 'attributes': 0x10})
    for path, data in sorted(files.items()):
        entries.append({'path': path.replace('/', '\\'), 'attributes': attrs.get(path, 0x20),
                        'base64': base64.b64encode(data).decode()})
    table = {'partitions': [{'source': 'reference PC', 'label': 'WIN', 'filesystem': 'NTFS', 'entries': entries}]}
    return b'QWSIM-IMAGE 1\n' + json.dumps(table).encode() + b'\n'


def wim_image(work, qwimage, files, attrs):
    part = os.path.join(work, 'reference.img')
    with open(part, 'wb') as f:
        f.truncate(48 * MIB)
    h.run(['mkntfs', '-F', '-Q', '-q', '-L', 'WIN', part])
    volume_files.write_tree('ntfs', part, files, (), dict({k: 0x20 for k in files}, **attrs))
    image = os.path.join(work, 'reference.wim')
    h.run([qwimage, 'capture', part, image, '-z3'])
    with open(image, 'rb') as f:
        return f.read()


def sim_image_files(data):
    """{path: (bytes, attributes)} of a simulated image's first partition."""
    assert data.startswith(b'QWSIM-IMAGE 1\n'), data[:40]
    table = json.loads(data[len(b'QWSIM-IMAGE 1\n'):])
    return {e['path'].replace('\\', '/'): (base64.b64decode(e['base64']), e['attributes'])
            for e in table['partitions'][0]['entries'] if not e.get('folder')}


def wim_files(work, data):
    """{path: (bytes, attributes)} of a WIM's image 1: applied onto a fresh NTFS partition file."""
    wim = os.path.join(work, 'written.wim')
    with open(wim, 'wb') as f:
        f.write(data)
    h.run([QWIMAGE, 'verify', wim])
    part = os.path.join(work, 'check.img')
    with open(part, 'wb') as f:
        f.truncate(64 * MIB)
    h.run(['mkntfs', '-F', '-Q', '-q', part])
    h.run([QWIMAGE, 'apply', wim, part])
    files, _, attrs = volume_files.read_tree('ntfs', part)
    return {k: (v, attrs.get(k, 0)) for k, v in files.items()}


def compare_images(sim, real):
    problems = []
    slow, rlow = {k.lower(): k for k in sim}, {k.lower(): k for k in real}
    problems += ['backup image: only the simulated one has %s' % slow[k] for k in sorted(set(slow) - set(rlow))]
    problems += ['backup image: only the written one has %s' % rlow[k] for k in sorted(set(rlow) - set(slow))]
    for k in sorted(set(slow) & set(rlow)):
        (sb, sa), (rb, ra) = sim[slow[k]], real[rlow[k]]
        if sb != rb:
            problems.append('backup image: %s differs: simulated %r, written %r' % (slow[k], sb[:80], rb[:80]))
        if sa & 0x27 != ra & 0x27:
            problems.append('backup image: %s attributes: simulated %#x, written %#x' % (slow[k], sa, ra))
    return problems


def data_status_image(binary, sim_dir):
    rc, out = qwsim(binary, 'data-status', '--machine', sim_dir)
    assert rc == 0, out
    m = re.search(r'备份C盘系统到：(\S+)', out)
    assert m, out
    return m.group(1)


def volume_of(pc, letter):
    parts = pc.profile['disks'][0]['partitions']
    return next(i for i, p in enumerate(parts) if p.get('letter') == letter)


def run_case(payloads, binary, case):
    name, (profile, logical), stage, image_path, manager, boot_file, changes = case
    work = h.workdir()
    problems, serial, secs = [], '', 0.0
    try:
        with open(os.path.join(work, 'profile.json'), 'w') as f:
            json.dump(profile, f, ensure_ascii=False)
        sim_dir = os.path.join(work, 'pc')
        rc, out = qwsim(binary, 'new', '--profile', os.path.join(work, 'profile.json'), '--dir', sim_dir)
        assert rc == 0, out
        pc = SimPc(sim_dir)
        parts = pc.profile['disks'][0]['partitions']
        if image_path == 'backup':
            image_path = data_status_image(binary, sim_dir)
        wim = None
        if image_path:  # the same files as a simulated image and as a WIM, at the same place
            at = volume_of(pc, image_path[0])
            rel = image_path[3:].replace('\\', '/')
            host = os.path.join(pc.volume(0, at + 1), *rel.split('/'))
            os.makedirs(os.path.dirname(host), exist_ok=True)
            with open(host, 'wb') as f:
                f.write(sim_image(CONTENT, IMAGE_ATTRS))
            wim = (at, rel, wim_image(work, QWIMAGE, CONTENT, IMAGE_ATTRS))
        carried = sim_payload_folder(payloads, STAND_INS, os.path.join(work, 'payloads'))
        rc, out = qwsim(binary, 'stage', *stage, '--machine', sim_dir, '--payloads', carried)
        assert rc == 0, 'qwsim stage: ' + out
        # the registry of the Windows partition names the letters, as on a real PC
        win = next(i for i, p in enumerate(parts) if p.get('windows') or p.get('letter') == 'C')
        root = pc.profile['environment']['SystemRoot'][3:]
        system32 = find_ci(pc.tree(0, win + 1)[1], root + '/system32') or root + '/system32'
        hive_dir = os.path.join(pc.volume(0, win + 1), system32, 'config')
        os.makedirs(hive_dir, exist_ok=True)
        with open(os.path.join(hive_dir, 'SYSTEM'), 'wb') as f:
            f.write(system_hive(0x51570001, {p['letter']: p['offset'] for p in parts if p.get('letter')}))
        before = [pc.tree(0, i + 1) for i in range(len(parts))]
        hparts = []
        for i, p in enumerate(parts):
            files, folders, attrs = before[i]
            if wim and i == wim[0]:
                files = dict(files, **{find_ci(files, wim[1]): wim[2]})
            hparts.append(h.Part('ntfs' if p['filesystem'] == 'NTFS' else 'fat32', p['size_bytes'] // MIB,
                                 active=bool(p.get('active')), logical=logical[i], tree=(files, folders, attrs)))
        disk = h.Disk(work, hparts)
        assert [q.start * 512 for q in disk.parts] == [p['offset'] for p in parts]
        start = next(i for i in range(len(parts)) if find_ci(before[i][0], boot_file))
        data = disk.read_file(start, '/' + find_ci(before[start][0], boot_file))
        if manager == 'bootmgr':
            disk.install_emulator(data, (len(data) + 511) // 512,
                                  'BOOTMGR-EMU bootsector path \\%s partition %d' % (boot_file, start + 1))
        else:
            disk.install_emulator(data, 16, 'NTLDR-EMU boot.ini C:\\%s partition %d' % (boot_file, start + 1))
        stick = None
        if 'usb' in changes:
            decoy = b'Ghost.exe -nousb -clone,mode=pload,src="1:1\\decoy.gho:1",dst=1:1 -sure\r\nrestart\r\n'
            stick = h.Disk(work, [h.Part('fat32', 40, {'/Novari.ima': b'decoy image', '/ghost.ba_': decoy,
                                                       '/decoy.gho': b'not an image'})], name='stick.img').path

        serial, rc, secs = h.boot([disk.path], os.path.join(work, 'serial.log'), timeout=360, usb_stick=stick)
        serial = serial.replace('\r', '')
        if rc != 0:
            problems.append('qemu did not end by a restart (status %d, 124 = time-out)' % rc)
        one_shot = stage[0] != 'restore-entry'
        src, out = qwsim(binary, 'boot', '--machine', sim_dir, *([] if one_shot else ['--choose', RESTORE_TITLE]))
        if src != 0 or 'the imaging tool' not in out:
            problems.append('the simulated PC did not run the imaging tool:\n' + out)
        if 'the imaging tool ended with status 0' not in serial:
            problems.append('qwghost did not succeed')

        written = None
        for i in range(len(parts)):
            sim_tree, disk_tree = pc.tree(0, i + 1), disk.read_tree(i)
            if stage[0] == 'backup':  # the image itself: by content, not bytes
                key_s = next((k for k in sim_tree[0] if k.lower().endswith('qwosbak.gho')), None)
                key_d = next((k for k in disk_tree[0] if k.lower().endswith('qwosbak.gho')), None)
                if key_s or key_d:
                    if not (key_s and key_d):
                        problems.append('partition %d: the backup image is on one side only' % (i + 1))
                    else:
                        written = (sim_tree[0].pop(key_s), disk_tree[0].pop(key_d))
            if wim and i == wim[0]:  # the image read: the same files in each side's format, left as it was
                sim_tree[0].pop(find_ci(sim_tree[0], wim[1]) or '', None)
                if disk_tree[0].pop(find_ci(disk_tree[0], wim[1]) or '', None) != wim[2]:
                    problems.append('the image file %s was changed or removed' % wim[1])
            problems += compare(sim_tree, disk_tree, 'partition %d' % (i + 1))
        if stage[0] == 'backup':
            if not written:
                problems.append('no backup image was written')
            else:
                problems += compare_images(sim_image_files(written[0]), wim_files(work, written[1]))
                # the partition dumped is the one the simulated PC dumped
                if 'Windows/system32/config/SYSTEM' not in {k.replace('\\', '/') for k in sim_image_files(written[0])}:
                    problems.append('the simulated backup holds no Windows registry: another partition was dumped')
        elif wim:
            restored = disk.read_tree(win)[0]
            for path, data in CONTENT.items():
                got = restored.get(find_ci(restored, path) or '')
                if got != data:
                    problems.append('C: lacks the image\'s %s after the restore' % path)
        if stick:
            stick_files = volume_files.read_tree('fat32', _stick_part(work, stick))[0]
            if set(k.lower() for k in stick_files) != {'novari.ima', 'ghost.ba_', 'decoy.gho'}:
                problems.append('the USB stick was changed: %r' % sorted(stick_files))
        return name, problems, secs, serial
    except Exception as e:  # a broken case is a failure with its reason, not a crash of the run
        return name, problems + ['%s: %s' % (type(e).__name__, e)], secs, serial
    finally:
        h.cleanup(work)


def _stick_part(work, stick):
    pf = os.path.join(work, 'stick-part.img')
    h.run(['dd', 'if=' + stick, 'of=' + pf, 'bs=1M', 'skip=1', 'count=40', 'status=none'])
    return pf


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('payloads')
    ap.add_argument('--qwsim', required=True)
    ap.add_argument('--qwimage', required=True)
    ap.add_argument('--stand-ins', required=True, help="the build's stand-in payloads (for NT6/EDI, MBR/MB)")
    ap.add_argument('-k', default='')
    ap.add_argument('-j', type=int, default=2)
    a = ap.parse_args()
    global STAND_INS, QWIMAGE
    STAND_INS, QWIMAGE = a.stand_ins, os.path.abspath(a.qwimage)
    if os.path.exists(os.path.join(a.payloads, 'TEST-IMAGING-TOOL')):
        print('%s carries a test imaging tool; these jobs need the product\'s' % a.payloads)
        return 2
    cases = [c for c in CASES if a.k in c[0]]
    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.j) as ex:
        for name, problems, secs, serial in ex.map(lambda c: run_case(a.payloads, a.qwsim, c), cases):
            if h.report(name, problems, secs, serial, 50):
                passed += 1
            else:
                failed += 1
    print('%d passed, %d failed' % (passed, failed))
    return 1 if failed else 0


STAND_INS = QWIMAGE = None
if __name__ == '__main__':
    sys.exit(main())
