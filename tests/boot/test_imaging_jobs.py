#!/usr/bin/env python3
"""Real imaging jobs booted in qemu, compared with the simulated PC's prediction.

Each case makes a simulated PC, stages a reinstall, backup or restore entry on it with
`qwsim stage --payloads` (the product's payload folder: the real runner and imaging tool),
and makes qemu disks of the same layout from the simulated volumes, with the same MBR
signatures. The image file the job names holds the same files on both sides: a simulated
image (QWSIM-IMAGE) for the simulated PC, a WIM made by `qwimage capture` from an NTFS
partition holding those files for qemu; the job on the qemu disks names the WIM's SHA-256
where the simulated one names its own image's. qemu boots through the boot-manager
stand-in on the disk the firmware starts, the runner runs qwghost, `qwsim boot` plays the
same start, and afterwards every partition is compared file by file (names ignoring case,
bytes, R/H/S/A bits), every partition the job must not write byte for byte; an image
written by a backup is compared by its content. The disks' numbers and drive letters the
runner logs are the ones the simulated PC gives.

usage: test_imaging_jobs.py PAYLOAD_DIR --qwsim QWSIM --qwimage QWIMAGE --stand-ins DIR [-k NAME] [-j JOBS]
"""
import argparse
import base64
import concurrent.futures
import copy
import hashlib
import json
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qemu_harness as h  # noqa: E402
import screen_check  # noqa: E402
import volume_files  # noqa: E402
from system_hive import system_hive  # noqa: E402
from test_boot_contract import (GEN6, GEN5, MIB, RESTORE_TITLE, SimPc, compare, find_ci,  # noqa: E402
                                qwsim, set_disk_signatures, sim_payload_folder)

# The files of the image the jobs restore: a folder tree with small and larger files.
CONTENT = {
    'Windows/system32/ntoskrnl.exe': b'MZ restored kernel stand-in\r\n' * 300,
    'Windows/win.ini': b'; restored by the imaging tool\r\n',
    'Users/Public/big.bin': bytes((i * 7 + i // 251) & 0xFF for i in range(3 << 20)),
    'bootmgr': b'boot manager of the image\r\n',
}
IMAGE_ATTRS = {'bootmgr': 0x27}  # read-only, hidden, system, archive as Windows keeps it
# Another whole image, put in the first one's place after the staging.
OTHER_CONTENT = {'Windows/win.ini': b'; another PC\'s image\r\n', 'bootmgr': b'another boot manager\r\n'}
# The qemu disks' MBR signatures, by the simulated disk's number.
SIGNATURES = [h.SIGNATURE, h.SIGNATURE + 1]


def layout_profile(base, description, disks, **fields):
    """A profile of `base` with `disks`, each a list of partitions [(size MiB, fs, logical,
    fields)], at the offsets qemu_harness lays them out; `fields` go into the profile
    (firmware_order, boot_disk). Returns it with each disk's logical flags."""
    prof = copy.deepcopy(base)
    prof['description'] = description
    prof.update(fields)
    prof['disks'], logical = [], []
    for partitions in disks:
        parts = [h.Part(fs.lower(), size, logical=lg) for size, fs, lg, _ in partitions]
        h.layout(parts)
        prof['disks'].append({'bus': 'sata', 'style': 'mbr', 'partitions': [
            dict(f, size_bytes=size * MIB, free_bytes=size * 3 // 4 * MIB, filesystem=fs, offset=p.start * 512)
            for (size, fs, lg, f), p in zip(partitions, parts)]})
        logical.append([lg for _, _, lg, _ in partitions])
    prof['files'] = {k: v for k, v in prof['files'].items() if not k.endswith('image.gho')}
    return prof, logical


# Windows 7: unlettered boot partition, C:, an unlettered maker's partition, the data drive
# a logical one; the image on D:.
GEN6_LAYOUT = layout_profile(GEN6, 'Windows 7: boot partition, C:, unlettered OEM partition, logical D:', [[
    (32, 'NTFS', False, {'label': 'System Reserved', 'active': True}),
    (64, 'NTFS', False, {'letter': 'C', 'windows': True}),
    (40, 'FAT32', False, {'label': 'OEM'}),
    (128, 'FAT32', True, {'letter': 'D', 'label': 'Data'})]])  # room for a backup: half of C:'s data + 64 MiB
# Windows XP on NTFS C: with boot.ini; two logical drives, the backup image on E:.
GEN5_LAYOUT = layout_profile(GEN5, 'Windows XP: C: NTFS with boot.ini, logical D: and E:', [[
    (64, 'NTFS', False, {'letter': 'C', 'active': True}),
    (40, 'FAT32', True, {'letter': 'D', 'label': 'DATA'}),
    (48, 'NTFS', True, {'letter': 'E', 'label': 'BACKUP'})]])
# Windows 7 on the first disk the system counts (C:, data D:, the images on E:); the
# firmware starts the second, which holds only the boot partition: the boot-time tool counts
# that one as disk 1.
TWO_DISKS = layout_profile(GEN6, 'Windows 7 on disk 0 (C:, D:, E:); the firmware starts disk 1, its boot partition', [
    [(64, 'NTFS', False, {'letter': 'C', 'windows': True}),
     (40, 'FAT32', False, {'letter': 'D', 'label': 'Data'}),
     (48, 'NTFS', False, {'letter': 'E', 'label': 'Images'})],
    [(32, 'NTFS', False, {'label': 'System Reserved', 'active': True})]], firmware_order=[1, 0], boot_disk=1)
REINSTALL_IMAGE = 'D:\\QWGhost\\System\\win7.gho'
# GEN6_LAYOUT with BitLocker on C: (Windows) or on D: (the image's drive): on the qemu disks
# that partition is "-FVE-FS-" and random bytes, as the RAM system sees an encrypted volume.


def with_bitlocker(base, letter, description):
    prof, logical = copy.deepcopy(base)
    prof['description'] = description
    next(p for p in prof['disks'][0]['partitions'] if p.get('letter') == letter)['bitlocker'] = True
    return prof, logical


GEN6_FVE_WINDOWS = with_bitlocker(GEN6_LAYOUT, 'C', 'Windows 7 layout, C: BitLocker-encrypted')
GEN6_FVE_IMAGE = with_bitlocker(GEN6_LAYOUT, 'D', 'Windows 7 layout, the image drive D: BitLocker-encrypted')
# Windows 7 on one partition: C: is active and holds the boot manager, the image lies in
# C:\QWGhost\System (a load in place). Over 1 GiB: the staging wants the image's size and 1 GiB
# beside what it keeps.
ONE_PARTITION = layout_profile(GEN6, 'Windows 7 on one partition: C: active with the boot manager', [[
    (1200, 'NTFS', False, {'letter': 'C', 'windows': True, 'active': True})]])
# The same with an unlettered boot partition before C:, and Windows XP on one partition with
# ntldr and boot.ini on C:.
BOOT_PARTITION_AND_C = layout_profile(GEN6, 'Windows 7: unlettered boot partition, C: holding the image', [[
    (32, 'NTFS', False, {'label': 'System Reserved', 'active': True}),
    (1200, 'NTFS', False, {'letter': 'C', 'windows': True})]])
XP_ONE_PARTITION = layout_profile(GEN5, 'Windows XP on one partition: C: with ntldr and boot.ini', [[
    (1200, 'NTFS', False, {'letter': 'C', 'active': True})]])
IN_PLACE_IMAGE = 'C:\\QWGhost\\System\\win7.gho'
TWO_DISK_IMAGE = 'E:\\QWGhost\\System\\win7.gho'
TWO_DISK_REINSTALL = ['reinstall', '--image', TWO_DISK_IMAGE]

# name, (profile, logical flags), stage arguments, image the job reads (None: the backup
# image the data page names), boot manager, boot-sector file, changes:
#   usb: a USB stick with a decoy image and job is attached;
#   numbers-data: the test writes the job's target number as the data drive D:'s, its
#     identity still C:'s (the tool must refuse it);
#   image-swapped: another whole image takes the staged one's place (refused too);
#   image-holds-entry-job: the image holds the restore entry's job as a backup of C: took it,
#     before the entry's job named that image's digest; after the restore the runner must
#     give it the digest again;
#   fve-refused: the job touches an encrypted partition in a way the tool refuses (a backup
#     of it, an image on it).
# A partition the profile marks "bitlocker" is never mounted or written, unless a reinstall
# formats it as its target: then it holds the image.
# The case whose screen is dumped, and where the dumps go.
SCREEN_CASE = 'two-disks-second-boots-reinstall'
ARTEFACTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'artefacts', 'boot-screen')
CASES = [
    ('gen6-reinstall-usb-stick', GEN6_LAYOUT, ['reinstall', '--image', REINSTALL_IMAGE], REINSTALL_IMAGE,
     'bootmgr', 'nvldr.mbr', ('usb',)),
    ('gen6-backup-with-restore-entry', GEN6_LAYOUT, ['backup', '--with-restore-entry'], None, 'bootmgr', 'nvldr.mbr',
     ()),
    ('gen5-restore-entry', GEN5_LAYOUT, ['restore-entry'], 'backup', 'ntldr', 'rvldr', ('image-holds-entry-job',)),
    ('two-disks-second-boots-reinstall', TWO_DISKS, TWO_DISK_REINSTALL, TWO_DISK_IMAGE, 'bootmgr', 'nvldr.mbr', ()),
    ('two-disks-job-numbers-a-data-partition', TWO_DISKS, TWO_DISK_REINSTALL, TWO_DISK_IMAGE, 'bootmgr', 'nvldr.mbr',
     ('numbers-data',)),
    ('two-disks-image-swapped', TWO_DISKS, TWO_DISK_REINSTALL, TWO_DISK_IMAGE, 'bootmgr', 'nvldr.mbr',
     ('image-swapped',)),
    ('one-partition-reinstall-in-place', ONE_PARTITION, ['reinstall', '--image', IN_PLACE_IMAGE], IN_PLACE_IMAGE,
     'bootmgr', 'nvldr.mbr', ()),
    ('boot-partition-and-c-reinstall-in-place', BOOT_PARTITION_AND_C, ['reinstall', '--image', IN_PLACE_IMAGE],
     IN_PLACE_IMAGE, 'bootmgr', 'nvldr.mbr', ()),
    ('gen5-one-partition-reinstall-in-place', XP_ONE_PARTITION, ['reinstall', '--image', IN_PLACE_IMAGE], IN_PLACE_IMAGE,
     'ntldr', 'nvldr', ()),
    ('fve-reinstall-onto-encrypted-windows', GEN6_FVE_WINDOWS, ['reinstall', '--image', REINSTALL_IMAGE],
     REINSTALL_IMAGE, 'bootmgr', 'nvldr.mbr', ()),
    ('fve-backup-of-encrypted-windows', GEN6_FVE_WINDOWS, ['backup'], None, 'bootmgr', 'nvldr.mbr', ('fve-refused',)),
    ('fve-reinstall-image-on-encrypted-drive', GEN6_FVE_IMAGE, ['reinstall', '--image', REINSTALL_IMAGE],
     REINSTALL_IMAGE, 'bootmgr', 'nvldr.mbr', ('fve-refused',)),
]
REFUSING = {'numbers-data', 'image-swapped', 'fve-refused'}
# The root entries a load in place keeps where C: has them (bootjob/in_place.h).
IN_PLACE_KEPT = {'bootmgr', 'boot', 'ntldr', 'ntdetect.com', 'boot.ini'}
JOB_FILES = ('ghost.ba_', 'ghost.rv_')


def sha256(data):
    return hashlib.sha256(data).hexdigest()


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


def translated(tree, digests):
    """A volume's (files, folders, attrs) with every job file naming, for each simulated
    image's digest, the digest of the image in its place on the booted disks."""
    files, folders, attrs = tree
    out = {}
    for path, data in files.items():
        if path.split('/')[-1].lower() in JOB_FILES:
            for sim, real in digests.items():
                data = data.replace(b'-qwimage=sha256:' + sim.encode(), b'-qwimage=sha256:' + real.encode())
        out[path] = data
    return out, folders, attrs


def device(logical, d, n, names=None):
    """The kernel's name of partition n (from 0, in on-disk order) of the qemu disk at IDE
    place d: primary partitions count from 1 in table order, logical ones from 5. `names` gives
    the kernel's name of each disk (kernel_names); without it, sda for place 0 and so on, as the
    simulated PC names them."""
    flags = logical[d]
    number = 5 + flags[:n].count(True) if flags[n] else 1 + flags[:n].count(False)
    return '/dev/%s%d' % ((names or {}).get(d, 'sd' + 'abcd'[d]), number)


def kernel_names(lines):
    """{qemu disk place: the kernel's name of it}, by the MBR signatures the runner lists: the
    kernel names disks in the order their ports answer, which under load is not their order."""
    names = {}
    for line in lines:
        m = re.match(r'disk \d+: (\w+), .*MBR signature ([0-9a-f]{8})', line)
        if m and int(m.group(2), 16) in SIGNATURES:
            names[SIGNATURES.index(int(m.group(2), 16))] = m.group(1)
    return names


def booted_numbering(lines):
    """{device: 'disk:partition'} in the runner's numbering (firmware order, on-disk order)
    and {disk name: (number, how its place was found)}."""
    numbers, disks, disk = {}, {}, None
    for line in lines:
        m = re.match(r'disk (\d+): (\w+), (.*?), (MBR signature|GPT)', line)
        if m:
            disk = m.group(1)
            disks[m.group(2)] = (int(disk), m.group(3))
            continue
        m = re.match(r'  partition (\d+): (/dev/\w+),', line)
        if m and disk:
            numbers[m.group(2)] = '%s:%s' % (disk, m.group(1))
    return numbers, disks


def ghost_error(lines):
    """The error file's first line as the runner logged it."""
    for i, line in enumerate(lines[:-1]):
        if line == 'GHOSTERR.TXT:':
            return lines[i + 1].strip()
    return None


def run_case(payloads, binary, case):
    name, (profile, logical), stage, image_path, manager, boot_file, changes = case
    refused = bool(REFUSING & set(changes))
    in_place = bool(image_path) and image_path[:2].upper() == 'C:'  # the image on the partition it loads
    work = h.workdir()
    problems, serial, secs = [], '', 0.0
    try:
        with open(os.path.join(work, 'profile.json'), 'w') as f:
            json.dump(profile, f, ensure_ascii=False)
        sim_dir = os.path.join(work, 'pc')
        rc, out = qwsim(binary, 'new', '--profile', os.path.join(work, 'profile.json'), '--dir', sim_dir)
        assert rc == 0, out
        set_disk_signatures(sim_dir, SIGNATURES[:len(profile['disks'])])
        pc = SimPc(sim_dir)
        disks = pc.profile['disks']
        places = [(d, n) for d, disk in enumerate(disks) for n in range(len(disk['partitions']))]
        part_of = lambda at: disks[at[0]]['partitions'][at[1]]  # noqa: E731
        encrypted = {at for at in places if part_of(at).get('bitlocker')}
        lettered = {part_of(at)['letter']: at for at in places if part_of(at).get('letter')}
        tree = lambda at: pc.tree(at[0], at[1] + 1)  # noqa: E731
        backup_image = data_status_image(binary, sim_dir)
        if image_path == 'backup':
            image_path = backup_image
        digests = {}  # a simulated image's digest -> the digest of the WIM in its place
        wim = None
        content = dict(CONTENT)
        if 'image-holds-entry-job' in changes:
            # The job the staging is about to write, without its digest: what a backup of C:
            # captured while the entry's job named the image before this one.
            trial = os.path.join(work, 'trial')
            shutil.copytree(sim_dir, trial, symlinks=True)
            rc, out = qwsim(binary, 'stage', *stage, '--machine', trial)
            assert rc == 0, 'qwsim stage (trial): ' + out
            trial_files = [SimPc(trial).tree(d, n + 1)[0] for d, n in places]
            files = next(f for f in trial_files if find_ci(f, 'Ghost.RV_'))
            content['ghost.RV_'] = re.sub(rb' -qwimage=sha256:[0-9a-f]{64}', b'', files[find_ci(files, 'Ghost.RV_')])
        if image_path:  # the same files as a simulated image and as a WIM, at the same place
            at = lettered[image_path[0]]
            rel = image_path[3:].replace('\\', '/')
            host = os.path.join(pc.volume(at[0], at[1] + 1), *rel.split('/'))
            os.makedirs(os.path.dirname(host), exist_ok=True)
            with open(host, 'wb') as f:
                f.write(sim_image(content, IMAGE_ATTRS))
            wim = [at, rel, wim_image(work, QWIMAGE, content, IMAGE_ATTRS)]
            digests[sha256(sim_image(content, IMAGE_ATTRS))] = sha256(wim[2])
        carried = sim_payload_folder(payloads, STAND_INS, os.path.join(work, 'payloads'))
        if 'fve-refused' in changes:
            # The staging refuses such a job before it writes anything; the job is staged as on
            # the same PC unencrypted, to prove that the RAM system refuses it too.
            rc, out = qwsim(binary, 'stage', *stage, '--machine', sim_dir, '--payloads', carried, '--clear-encryption')
            if rc == 0 or 'BitLocker' not in out:
                problems.append('the staging did not refuse the job: ' + out)
            with_encryption = json.load(open(os.path.join(sim_dir, 'machine.json')))
            plain = copy.deepcopy(with_encryption)
            for d, n in encrypted:
                plain['disks'][d]['partitions'][n].pop('bitlocker')
            json.dump(plain, open(os.path.join(sim_dir, 'machine.json'), 'w'), ensure_ascii=False)
            rc, out = qwsim(binary, 'stage', *stage, '--machine', sim_dir, '--payloads', carried)
            json.dump(with_encryption, open(os.path.join(sim_dir, 'machine.json'), 'w'), ensure_ascii=False)
        else:
            rc, out = qwsim(binary, 'stage', *stage, '--machine', sim_dir, '--payloads', carried, '--clear-encryption')
        assert rc == 0, 'qwsim stage: ' + out
        one_shot = stage[0] != 'restore-entry'
        job_name, set_image = ('Ghost.ba_', 'Novari.ima') if one_shot else ('Ghost.RV_', 'RV.ima')
        set_at = next(at for at in places if find_ci(tree(at)[0], set_image))
        numbers = {l: qwsim(binary, 'map', '--machine', sim_dir, l)[1].strip() for l in lettered}
        if 'numbers-data' in changes:
            # The target's number is the data drive's; the identity still names C:, the
            # partition the staging meant.
            job = os.path.join(pc.volume(set_at[0], set_at[1] + 1), find_ci(tree(set_at)[0], job_name))
            with open(job, 'rb') as f:
                line = f.read()
            wrong = line.replace(b'dst="%s"' % numbers['C'].encode(), b'dst="%s"' % numbers['D'].encode())
            assert wrong.count(b'dst="%s"' % numbers['D'].encode()) == 1, line
            with open(job, 'wb') as f:
                f.write(wrong)
        if 'image-swapped' in changes:  # another whole image, valid in each side's format
            with open(host, 'wb') as f:
                f.write(sim_image(OTHER_CONTENT, {}))
            wim[2] = wim_image(work, QWIMAGE, OTHER_CONTENT, {})
        # the registry of the Windows partition names the letters, as on a real PC
        win = next(at for at in places if part_of(at).get('windows') or part_of(at).get('letter') == 'C')
        root = pc.profile['environment']['SystemRoot'][3:]
        system32 = find_ci(tree(win)[1], root + '/system32') or root + '/system32'
        hive_dir = os.path.join(pc.volume(win[0], win[1] + 1), system32, 'config')
        os.makedirs(hive_dir, exist_ok=True)
        with open(os.path.join(hive_dir, 'SYSTEM'), 'wb') as f:
            f.write(system_hive(0, {l: (SIGNATURES[at[0]], part_of(at)['offset']) for l, at in lettered.items()}))
        before = {at: tree(at) for at in places}
        qdisks = []
        for d, disk in enumerate(disks):
            hparts = []
            for n, p in enumerate(disk['partitions']):
                files, folders, attrs = translated(before[(d, n)], digests)
                if wim and (d, n) == wim[0]:
                    files = dict(files, **{find_ci(files, wim[1]): wim[2]})
                hparts.append(h.Part('ntfs' if p['filesystem'] == 'NTFS' else 'fat32', p['size_bytes'] // MIB,
                                     active=bool(p.get('active')), logical=logical[d][n], tree=(files, folders, attrs),
                                     bitlocker=(d, n) in encrypted))
            qdisk = h.Disk(work, hparts, name='disk%d.img' % d, signature=SIGNATURES[d])
            assert [q.start * 512 for q in qdisk.parts] == [p['offset'] for p in disk['partitions']]
            qdisks.append(qdisk)
        boot_disk = profile.get('firmware_order', [profile.get('boot_disk', 0)])[0]
        start = next(n for d, n in places if d == boot_disk and find_ci(before[(d, n)][0], boot_file))
        data = qdisks[boot_disk].read_file(start, '/' + find_ci(before[(boot_disk, start)][0], boot_file))
        if manager == 'bootmgr':
            qdisks[boot_disk].install_emulator(data, (len(data) + 511) // 512,
                                               'BOOTMGR-EMU bootsector path \\%s partition %d' % (boot_file, start + 1))
        else:
            qdisks[boot_disk].install_emulator(data, 16, 'NTLDR-EMU boot.ini C:\\%s partition %d' % (boot_file, start + 1))
        stick = h.usb_stick(work) if 'usb' in changes else None
        bytes_before = [q.region_digests() for q in qdisks + ([stick] if stick else [])]

        # The screen of one plain reinstall, dumped as the load begins writing, half-way and when
        # it is done: the bar must grow.
        shots = []
        if name == SCREEN_CASE:
            os.makedirs(ARTEFACTS, exist_ok=True)
            # The runner notes on the serial line what the screen shows once it is drawn.
            for when, text in (('start', re.compile(r'qwrunner-screen: \S+ (2[5-9]|3[0-9])%')),
                               ('half', re.compile(r'qwrunner-screen: \S+ ([4-8][0-9])%')),
                               ('end', 'qwrunner-screen: 已完成')):
                shots.append((when, os.path.join(ARTEFACTS, '%s-%s.ppm' % (name, when)), text))
        serial, rc, secs = h.boot([q.path for q in qdisks], os.path.join(work, 'serial.log'), timeout=360,
                                  usb_stick=stick.path if stick else None, boot_disk=boot_disk,
                                  actions=[(text, 'screendump ' + path) for _, path, text in shots])
        filled = []
        for when, path, _ in shots:
            problems += screen_check.problems(path, 'the screen at the %s' % when,
                                              (('text', screen_check.TEXT), ('the bar', screen_check.BAR)))
            filled.append(screen_check.bar_filled(path))
        if shots and not (None not in filled and filled[0] < filled[1] < filled[2] == 1000):
            problems.append('the bar does not grow to the end (thousandths filled at the start, half-way, '
                            'the end: %s)' % filled)
        serial = serial.replace('\r', '')
        lines = [l[len('qwrunner: '):] for l in serial.splitlines() if l.startswith('qwrunner: ')]
        if rc != 0:
            problems.append('qemu did not end by a restart (status %s, 124 = time-out)' % rc)
        src, out = qwsim(binary, 'boot', '--machine', sim_dir, '--json', *([] if one_shot else ['--choose', RESTORE_TITLE]))
        sim = json.loads(out) if src == 0 else {'job_line': None, 'runner': [], 'text': out}
        if sim['job_line'] is None:
            problems.append('the simulated PC did not run the imaging tool:\n' + sim['text'])
        out = sim['text']
        want = 'the imaging tool ended with status %d' % (1 if refused else 0)
        if want not in lines:
            problems.append('the runner did not log %r' % want)

        # The disks in firmware order and every lettered partition's number, as the simulated
        # PC counts them; the drive letters of the simulated runner.
        booted, order = booted_numbering(lines)
        names = kernel_names(lines)
        sim_boot = re.search(r'firmware: BIOS starts disk (\d+)', out)
        first = next((disk for disk, (number, _) in order.items() if number == 1), None)
        if not sim_boot or first != names.get(int(sim_boot.group(1))):
            problems.append('disk 1: booted %s, the simulated firmware starts disk %s' %
                            (first, sim_boot and sim_boot.group(1)))
        for disk, (number, how) in order.items():
            if not re.fullmatch(r'BIOS 0x8%d \(EDD\)' % (number - 1), how):
                problems.append('disk %d (%s) found by %r, not by EDD' % (number, disk, how))
        for letter, at in sorted(lettered.items()):
            dev = device(logical, *at, names)
            if booted.get(dev) != numbers[letter]:
                problems.append('%s: (%s) is %s for the runner, %s for the simulated PC' %
                                (letter, dev, booted.get(dev), numbers[letter]))
        booted_letters = {m.group(1): m.group(2) for l in lines for m in [re.match(r'drive (.): = (/dev/sd\w\d+)', l)] if m}
        # The simulated runner names partition n of disk d /dev/sd<d><n>, n counted on the disk.
        sim_letters = {m.group(1): device(logical, 'abcd'.index(m.group(2)), int(m.group(3)) - 1, names)
                       for l in sim['runner'] for m in [re.match(r'drive (.): = /dev/sd(\w)(\d+)', l)] if m}
        if booted_letters != sim_letters:
            problems.append('drive letters: booted %r, simulated %r' % (booted_letters, sim_letters))

        # An encrypted partition is listed as such on both sides and takes no drive letter.
        for at in sorted(encrypted):
            listed = '  partition %d: %s, BitLocker-encrypted: never mounted, no drive letter' % (
                at[1] + 1, device(logical, *at, names))
            if listed not in lines:
                problems.append('the runner did not list %s as encrypted' % device(logical, *at, names))
            if not any(re.fullmatch(r'  partition %d: /dev/sd%s\d+, BitLocker-encrypted: never mounted, no drive letter'
                                    % (at[1] + 1, 'abcd'[at[0]]), l) for l in sim['runner']):
                problems.append('the simulated runner did not list partition %d:%d as encrypted' % (at[0], at[1] + 1))
        target = lettered[backup_image[0]] if stage[0] == 'backup' else win
        # What can be read afterwards: an encrypted partition only once a reinstall formatted it.
        readable = [at for at in places if at not in encrypted or (at == target and not refused and stage[0] != 'backup')]

        written = None
        after = {}
        for at in readable:
            sim_tree, disk_tree = tree(at), qdisks[at[0]].read_tree(at[1])
            after[at] = disk_tree
            if stage[0] == 'backup':  # the image itself: by content, not bytes
                key_s = next((k for k in sim_tree[0] if k.lower().endswith('qwosbak.gho')), None)
                key_d = next((k for k in disk_tree[0] if k.lower().endswith('qwosbak.gho')), None)
                if key_s or key_d:
                    if not (key_s and key_d):
                        problems.append('partition %d:%d: the backup image is on one side only' % (at[0], at[1] + 1))
                    else:
                        written = (sim_tree[0][key_s], disk_tree[0][key_d])
                        digests[sha256(written[0])] = sha256(written[1])
        for at in readable:
            sim_tree, disk_tree = translated(tree(at), digests), after[at]
            if written:
                for t in (sim_tree, disk_tree):
                    t[0].pop(next((k for k in t[0] if k.lower().endswith('qwosbak.gho')), ''), None)
            if wim and at == wim[0]:  # the image read: the same files in each side's format, left as it was
                sim_tree[0].pop(find_ci(sim_tree[0], wim[1]) or '', None)
                if disk_tree[0].pop(find_ci(disk_tree[0], wim[1]) or '', None) != wim[2]:
                    problems.append('the image file %s was changed or removed' % wim[1])
            problems += compare(sim_tree, disk_tree, 'partition %d:%d' % (at[0], at[1] + 1))

        # Byte for byte: only the set's drive and what the job writes (the partition restored,
        # the one a backup's image goes to) may change; nothing outside the partitions.
        may_change = {set_at} | (set() if refused else {target})
        for d, (b, a) in enumerate(zip(bytes_before, [q.region_digests() for q in qdisks + ([stick] if stick else [])])):
            label = 'the USB stick' if d == len(qdisks) else 'disk %d' % d
            if b['outside'] != a['outside']:
                problems.append('%s: bytes outside its partitions changed' % label)
            for n in range(len(b) - 1):
                changed = b[n] != a[n]
                if changed and (d, n) not in may_change:
                    problems.append('%s partition %d changed (it must stay byte for byte)' % (label, n + 1))
                if not changed and (d, n) == target and not refused:
                    problems.append('%s partition %d, which the job writes, is unchanged' % (label, n + 1))

        if refused:
            reason = ghost_error(lines) or ''
            sim_reason = next((l[len('GHOSTERR.TXT: '):] for l in out.splitlines() if l.startswith('GHOSTERR.TXT: ')), '')
            if 'fve-refused' in changes:
                if stage[0] == 'backup':
                    expect = ('Ghost aborted: partition %s is BitLocker-encrypted: its files cannot be read here, so it '
                              'cannot be backed up; nothing was changed' % numbers['C'])
                else:
                    expect = ('Ghost aborted: the image file %s lies on partition %s, which is BitLocker-encrypted and '
                              'cannot be read or written here; nothing was changed' % (image_path[2:], numbers['D']))
                if reason != expect or sim_reason != expect:
                    problems.append('the refusal: booted %r, simulated %r, expected %r' % (reason, sim_reason, expect))
            elif 'numbers-data' in changes:
                c, d_ = part_of(lettered['C']), part_of(lettered['D'])
                expect = ('Ghost aborted: target: the partition %s is on disk mbr:%08x at offset %d, not the job\'s '
                          'mbr:%08x at offset %d' % (numbers['D'], SIGNATURES[lettered['D'][0]], d_['offset'],
                                                     SIGNATURES[lettered['C'][0]], c['offset']))
                if reason != expect or sim_reason != expect:
                    problems.append('the refusal: booted %r, simulated %r, expected %r' % (reason, sim_reason, expect))
            else:
                expect = 'it is not the image the job was staged with (its SHA-256 is %s, the job names %s)' % (
                    sha256(wim[2]), list(digests.values())[0])
                if expect not in reason:
                    problems.append('the refusal: booted %r, expected %r' % (reason, expect))
                if 'is not the one the job was staged with' not in sim_reason:
                    problems.append('the simulated tool took the swapped image: %r' % sim_reason)
            untouched = 'the imaging tool failed before it touched ' + ('the image ' if stage[0] == 'backup' else 'partition ')
            if not any(l.startswith(untouched) for l in lines):
                problems.append('the runner did not say the target is untouched')
        elif stage[0] == 'backup':
            if not written:
                problems.append('no backup image was written')
            else:
                problems += compare_images(sim_image_files(written[0]), wim_files(work, written[1]))
                # the partition dumped is the one the simulated PC dumped
                if 'Windows/system32/config/SYSTEM' not in {k.replace('\\', '/') for k in sim_image_files(written[0])}:
                    problems.append('the simulated backup holds no Windows registry: another partition was dumped')
                # the lasting restore entry now restores the image this backup wrote, and no other
                entry = after[set_at][0].get(find_ci(after[set_at][0], 'Ghost.RV_') or '', b'')
                if b' -qwimage=sha256:%s\r\n' % sha256(written[1]).encode() not in entry:
                    problems.append('ghost.RV_ does not name the written image\'s SHA-256: %r' % entry[:400])
                if not any(l.endswith('Ghost.RV_ now names the new image\'s SHA-256 ' + sha256(written[1])) for l in lines):
                    problems.append('the runner did not log the digest it gave ghost.RV_')
        elif wim:
            restored = qdisks[win[0]].read_tree(win[1])[0]
            for path, data in CONTENT.items():
                got = restored.get(find_ci(restored, path) or '')
                if in_place and path.split('/')[0].lower() in IN_PLACE_KEPT:
                    # a load in place keeps the PC's own boot path where C: has one, else applies
                    # the image's: held to the simulated PC's prediction with every other file
                    continue
                if got != data:
                    problems.append('C: lacks the image\'s %s after the restore' % path)
            if 'image-holds-entry-job' in changes:
                # the job the image brought back names the image just restored again
                got = restored.get(find_ci(restored, 'ghost.RV_') or '', b'')
                line, rest = content['ghost.RV_'].split(b'\r\n', 1)
                want = line + b' -qwimage=sha256:' + sha256(wim[2]).encode() + b'\r\n' + rest
                if got != want:
                    problems.append('C:\\ghost.RV_ after the restore: %r, not %r' % (got[:300], want[:300]))
                if not any(l.endswith('Ghost.RV_ now names the SHA-256 %s of the image just restored' % sha256(wim[2]))
                           for l in lines):
                    problems.append('the runner did not log the digest it gave ghost.RV_ after the restore')
        if stick:
            stick_files = volume_files.read_tree('fat32', _stick_part(work, stick.path))[0]
            if set(k.lower() for k in stick_files) != {'novari.ima', 'ghost.ba_', 'decoy.gho'}:
                problems.append('the USB stick was changed: %r' % sorted(stick_files))
        return name, problems, secs, serial
    except Exception as e:  # a broken case is a failure with its reason, not a crash of the run
        import traceback
        where = traceback.extract_tb(e.__traceback__)[-1]
        return name, problems + ['%s: %s (line %d)' % (type(e).__name__, e, where.lineno)], secs, serial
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
