#!/usr/bin/env python3
"""The boot-time contract, booted for real and compared with the simulated PC.

Each case builds a simulated PC from a small profile, stages a job on it with `qwsim stage
--payloads` (the real payload folder under test: the simulated PC plays the payloads its
MANIFEST lists), and makes qemu disks of the same layout from the simulated volumes (every
file and its DOS attributes). qemu boots them through the
boot-manager stand-in (the RAM disk's runner runs the test imaging tool, which only prints
its arguments), `qwsim boot` plays the same start, and afterwards the partitions are
compared: file names (ignoring case), the bytes of every file (payloads included), and
the read-only/hidden/system/archive bits. The image file named in the job is no image, so
neither the simulated imaging tool nor the test tool changes anything.

usage: test_boot_contract.py PAYLOAD_DIR --qwsim QWSIM --stand-ins DIR [-k NAME_SUBSTRING[,...]] [-j JOBS]
"""
import argparse
import concurrent.futures
import copy
import difflib
import json
import os
import re
import shutil
import subprocess
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qemu_harness as h  # noqa: E402
import screen_check  # noqa: E402
from system_hive import system_hive  # noqa: E402

MIB = 1024 * 1024
STAND_INS = None  # the build's stand-in payload folder (--stand-ins)
STAND_IN = b'QINGWEI STAND-IN PAYLOAD '
NOT_AN_IMAGE = 'not an image: the imaging tool cannot load this\r\n'
OLD_FILES = {'bootlog.txt': 'old boot log\r\n', 'pagefile.sys': 'page file\r\n', 'hiberfil.sys': 'hibernation file\r\n'}
# On NTFS, ntfs-3g takes a hiberfil.sys under 4 KiB, or one starting "hibr", for a hibernated
# Windows: HIBERFIL_OFF is what a Windows shut down normally leaves, HIBERFIL_ON a hibernated one's.
HIBERFIL_OFF = b'\0' * 8192
HIBERFIL_ON = b'hibr' + b'\0' * 8188


def part(size_mib, fs, **kw):
    return dict(kw, size_bytes=size_mib * MIB, free_bytes=size_mib * 3 // 4 * MIB, filesystem=fs)


GEN6 = {
    'description': 'Windows 7: unlettered boot partition 1, Windows C: on 2, data D: on 3',
    'windows': {'major': 6, 'minor': 1, 'build': 7601, 'product_type': 1, 'suite_mask': 256},
    'processor_architecture': 0, 'native_architecture': 0, 'wow64': False, 'firmware': 'bios',
    'environment': {'SystemDrive': 'C:', 'SystemRoot': 'C:\\Windows', 'TEMP': 'C:\\Users\\user\\AppData\\Local\\Temp',
                    'USERPROFILE': 'C:\\Users\\user'},
    'program': 'C:\\Users\\user\\Downloads\\qingwei.exe',
    'disks': [{'bus': 'sata', 'style': 'mbr', 'partitions': [
        part(32, 'NTFS', label='System Reserved', active=True),
        part(64, 'NTFS', letter='C', windows=True),
        part(48, 'FAT32', letter='D', label='Data')]}],
    'folders': ['C:\\Users\\user\\AppData\\Local\\Temp', 'C:\\Users\\user\\Desktop'],
    'files': {'C:\\Users\\user\\Downloads\\qingwei.exe': 'simulated program file\n',
              'D:\\QWGhost\\System\\image.gho': NOT_AN_IMAGE},
}
# Generation 5: C: holds boot.ini. It is NTFS, as the staging refuses any other Windows
# partition (the imaging tool takes NTFS only); the data drive D: is FAT32.
GEN5 = {
    'description': 'Windows XP: C: NTFS with boot.ini, D: FAT32',
    'windows': {'major': 5, 'minor': 1, 'build': 2600, 'product_type': 1, 'suite_mask': 256},
    'processor_architecture': 0, 'native_architecture': 0, 'wow64': False, 'firmware': 'bios',
    'environment': {'SystemDrive': 'C:', 'SystemRoot': 'C:\\WINDOWS', 'TEMP': 'C:\\TEMP',
                    'USERPROFILE': 'C:\\Documents and Settings\\user'},
    'program': 'C:\\Documents and Settings\\user\\qingwei.exe',
    'disks': [{'bus': 'ata', 'style': 'mbr', 'partitions': [
        part(64, 'NTFS', letter='C'), part(48, 'FAT32', letter='D', label='DATA')]}],
    'folders': ['C:\\TEMP'],
    'files': dict({'C:\\Documents and Settings\\user\\qingwei.exe': 'simulated program file\n',
                   'C:\\boot.ini': '[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n'
                                   '[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS='
                                   '"Microsoft Windows XP Professional" /fastdetect\r\n',
                   'D:\\QWGhost\\System\\image.gho': NOT_AN_IMAGE},
                  **{'C:\\' + k: v for k, v in OLD_FILES.items()}),
    'attributes': {'C:\\boot.ini': 'HSA'},
}
# Generation 6 without a boot partition: C: is active and holds the loader root.
GEN6_C = copy.deepcopy(GEN6)
GEN6_C['description'] = 'Windows 8: C: active, data D:'
GEN6_C['windows'].update(minor=2, build=9200)
GEN6_C['disks'][0]['partitions'] = [part(64, 'NTFS', letter='C', windows=True, active=True),
                                    part(48, 'FAT32', letter='D', label='Data')]
IMAGE = 'D:\\QWGhost\\System\\image.gho'
# The job file is code page 936: an image under a Chinese name reaches the tool in UTF-8.
IMAGE_CN = 'D:\\QWGhost\\System\\深度Win7.gho'
GEN5_CN = copy.deepcopy(GEN5)
GEN5_CN['description'] = GEN5['description'] + ', the image with a Chinese name'
GEN5_CN['files'][IMAGE_CN] = GEN5_CN['files'].pop(IMAGE)
RESTORE_TITLE = '青苇一键还原系统'

# name, profile, qwsim stage arguments, boot manager (bootmgr: the whole boot-sector file;
# ntldr: the loader's first 16 sectors), file it starts, cpu, changes before the boot:
#   no-job: the job file deleted (both sides); garbage: a partition 3 with an NTFS boot
#   sector and garbage behind it (qemu only); usb: a USB stick with a decoy image and job;
#   hibernated: the drive worked on (NTFS) holds the hiberfil.sys of a hibernated Windows.
#   ntfs-3g mounts it read-write only by deleting that file, where the restore-entry
#   contract (and the simulated PC) keep it: that one difference is expected and logged.
#   stale-marker: a ghost.try without a job beside it (with no-job).
# The last field lists the starts of the same disk, each with how the imaging tool ends: None
# (status 0), 'exit:N', or 'hang' (qemu is ended while the tool runs: a power cut), or a pair
# (that, key) when someone presses 'r' or 'esc' at the RAM system's question (qwsim boot --press
# the same key; the screen is dumped into artefacts/ when the question shows). The
# simulated PC plays each start with `qwsim boot --json --tool-ends` (sim_ends: the same status
# with nothing written, or a power cut), and at every start the booted runner must log what the
# simulated one logs (contract_lines), give the tool the same arguments and leave the same files:
# the contract's rules are written once, in the program, and this test only compares.
CASES = [
    ('gen6-one-shot', GEN6, ['reinstall', '--image', IMAGE], 'bootmgr', 'nvldr.mbr', 'qemu64', (), [None]),
    ('gen5-one-shot', GEN5, ['reinstall', '--image', IMAGE], 'ntldr', 'nvldr', 'pentium3', (), [None]),
    ('gen5-restore-entry', GEN5, ['restore-entry'], 'ntldr', 'rvldr', 'coreduo', (), [None]),
    ('gen6-one-shot-usb-stick', GEN6, ['reinstall', '--image', IMAGE], 'bootmgr', 'nvldr.mbr', 'pentium3', ('usb',),
     [None]),
    ('gen5-no-job-garbage-partition', GEN5, ['reinstall', '--image', IMAGE], 'ntldr', 'nvldr', 'qemu64',
     ('no-job', 'garbage', 'stale-marker'), [None]),
    ('gen6-restore-entry-hibernated', GEN6_C, ['restore-entry'], 'bootmgr', 'rvldr.mbr', None, ('hibernated',),
     [None]),
    ('gen6-one-shot-refused', GEN6, ['reinstall', '--image', IMAGE], 'bootmgr', 'nvldr.mbr', 'qemu64', (), ['exit:1']),
    ('gen5-failed-after-writing-then-done', GEN5, ['reinstall', '--image', IMAGE], 'ntldr', 'nvldr', 'pentium3', (),
     ['exit:3', None]),
    ('gen6-cut-then-done', GEN6, ['reinstall', '--image', IMAGE], 'bootmgr', 'nvldr.mbr', 'qemu64', (),
     ['hang', None]),
    ('gen5-cut-twice-given-up', GEN5, ['reinstall', '--image', IMAGE], 'ntldr', 'nvldr', 'qemu64', (),
     ['hang', 'hang', (None, 'esc')]),
    ('gen6-cut-twice-run-again', GEN6, ['reinstall', '--image', IMAGE], 'bootmgr', 'nvldr.mbr', 'qemu64', (),
     ['hang', 'hang', (None, 'r')]),
    ('gen5-one-shot-chinese-image-name', GEN5_CN, ['reinstall', '--image', IMAGE_CN], 'ntldr', 'nvldr', 'pentium3',
     (), [None]),
]
HANGING = 'qwghost-test: hanging<>'
# The screen's note on the serial line once it shows the question after an unfinished load.
ASKING = '| 系统分区只写入了一部分'
ARTEFACTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'artefacts', 'boot-screen')


def sim_ends(action):
    """The simulated imaging tool's ending for the test tool's action: the same status with
    nothing written, or a power cut while it runs."""
    return 'power-cut' if action == 'hang' else action or 'exit:0'


def contract_lines(lines, devices):
    """The lines the boot-time contract decides, alike on both machines: what follows the disk
    listing (the kernel's or the simulated PC's view of the disks, and GRUB's findings before
    it), without lines about partitions only the booted PC has, and without the runner's own
    restart after the contract."""
    listed = [i for i, l in enumerate(lines) if re.match(r'disk \d+: |  partition \d+: ', l)]
    out = []
    for l in lines[listed[-1] + 1 if listed else 0:]:
        if l == 'reboot' or l.startswith('reboot failed') or l.startswith('note: GRUB found'):
            continue
        if any(d not in devices for d in re.findall(r'/dev/\w+', l)):
            continue
        out.append(l)
    return out


def qwsim(binary, *args):
    r = subprocess.run([binary] + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    return r.returncode, r.stdout.decode('utf-8', 'replace')


def set_disk_signatures(sim_dir, signatures):
    """Gives the simulated PC's disks (by number) the MBR signatures of the qemu disks made from
    them, so the identities a staged job names are the booted disks' too."""
    path = os.path.join(sim_dir, 'state.json')
    with open(path) as f:
        state = json.load(f)
    for n, signature in enumerate(signatures):
        state.setdefault('values', {})['disk-signature-%d' % n] = '%08x' % signature
    with open(path, 'w') as f:
        json.dump(state, f, indent=2)


def find_ci(tree, path):
    """The key of `tree` naming `path` ignoring case, or None."""
    low = path.lower()
    return next((k for k in tree if k.lower() == low), None)


class SimPc:
    """A simulated PC's folder: its partitions' files and attributes."""
    def __init__(self, folder):
        self.dir = folder
        with open(os.path.join(folder, 'machine.json')) as f:
            self.profile = json.load(f)

    def volume(self, disk, number):
        return os.path.join(self.dir, 'volumes', 'disk%dp%d' % (disk, number))

    def attrs(self):
        with open(os.path.join(self.dir, 'attributes.json')) as f:
            return json.load(f)

    def tree(self, disk, number):
        """(files {path: bytes}, folders, attrs {path: bits}) of one volume."""
        root = self.volume(disk, number)
        files, folders = {}, set()
        for d, dirs, names in os.walk(root):
            rel = os.path.relpath(d, root)
            for n in dirs:
                folders.add(n if rel == '.' else rel + '/' + n)
            for n in names:
                with open(os.path.join(d, n), 'rb') as f:
                    files[n if rel == '.' else rel + '/' + n] = f.read()
        prefix = 'volumes/disk%dp%d/' % (disk, number)
        attrs = {k[len(prefix):]: v for k, v in self.attrs().items() if k.startswith(prefix)}
        return files, folders, attrs


def compare(sim_tree, disk_tree, label):
    """Differences between a simulated volume and the same partition read back from qemu's disk."""
    problems = []
    sfiles, _, sattrs = sim_tree
    dfiles, _, dattrs = disk_tree
    slow = {k.lower(): k for k in sfiles}
    slow = {k: v for k, v in slow.items() if k != 'qwboot.log'}  # each side's own log, compared as lines
    dlow = {k.lower(): k for k in dfiles if k.lower() != 'qwboot.log'}
    for k in sorted(set(slow) - set(dlow)):
        problems.append('%s: only the simulated PC has %s' % (label, slow[k]))
    for k in sorted(set(dlow) - set(slow)):
        problems.append('%s: only the booted disk has %s' % (label, dlow[k]))
    for k in sorted(set(slow) & set(dlow)):
        s, d = sfiles[slow[k]], dfiles[dlow[k]]
        if s != d:
            problems.append('%s: %s differs: simulated %r, booted %r' % (label, slow[k], s[:200], d[:200]))
        sa, da = sattrs.get(slow[k], 0x20) & 0x27, dattrs.get(dlow[k], 0) & 0x27
        if sa != da:
            problems.append('%s: %s attributes (R1 H2 S4 A20): simulated %#x, booted %#x' % (label, slow[k], sa, da))
    return problems


def sim_payload_folder(payloads, stand_ins, into):
    """The folder the simulated program carries: the real boot payloads under test (listed in
    their MANIFEST) and, from the build's stand-ins, the editor and the MBR tool, which the
    boot payload build does not make."""
    shutil.copytree(payloads, into)
    for key in ('NT6/EDI', 'MBR/MB'):
        os.makedirs(os.path.dirname(os.path.join(into, key)), exist_ok=True)
        shutil.copyfile(os.path.join(stand_ins, key), os.path.join(into, key))
    return into


def run_case(payloads, binary, case):
    name, profile, stage, manager, boot_file, cpu, changes, tool_ends = case
    work = h.workdir()
    problems, serial, secs, notes = [], '', 0.0, {}
    try:
        prof = copy.deepcopy(profile)
        with open(os.path.join(work, 'profile.json'), 'w') as f:
            json.dump(prof, f, ensure_ascii=False)
        sim_dir = os.path.join(work, 'pc')
        rc, out = qwsim(binary, 'new', '--profile', os.path.join(work, 'profile.json'), '--dir', sim_dir)
        assert rc == 0, out
        set_disk_signatures(sim_dir, [h.SIGNATURE])
        carried = sim_payload_folder(payloads, STAND_INS, os.path.join(work, 'payloads'))
        rc, out = qwsim(binary, 'stage', *stage, '--machine', sim_dir, '--payloads', carried)
        assert rc == 0, 'qwsim stage: ' + out
        pc = SimPc(sim_dir)
        parts = pc.profile['disks'][0]['partitions']
        gen6 = pc.profile['windows']['major'] >= 6
        one_shot = stage[0] != 'restore-entry'
        job_name, image_name = ('Ghost.ba_', 'Novari.ima') if one_shot else ('Ghost.RV_', 'RV.ima')
        # the set's drive: where the simulated staging put the image
        worked = next(i for i in range(len(parts)) if find_ci(pc.tree(0, i + 1)[0], image_name))
        # On the drive worked on, for the contract's step 7; on NTFS the hibernation file that a
        # normally shut down Windows leaves, which ntfs-3g mounts read-write.
        if gen6 or parts[worked]['filesystem'] == 'NTFS':
            extra = dict({k: v.encode() for k, v in OLD_FILES.items()}, **{'hiberfil.sys': HIBERFIL_OFF})
            if 'hibernated' in changes:
                extra['hiberfil.sys'] = HIBERFIL_ON
            for k, v in extra.items():
                with open(os.path.join(pc.volume(0, worked + 1), k), 'wb') as f:
                    f.write(v)
        if 'no-job' in changes:
            job = find_ci(pc.tree(0, worked + 1)[0], job_name)
            os.remove(os.path.join(pc.volume(0, worked + 1), job))
            attrs = pc.attrs()
            attrs.pop('volumes/disk0p%d/%s' % (worked + 1, job), None)
            with open(os.path.join(sim_dir, 'attributes.json'), 'w') as f:
                json.dump(attrs, f)
        if 'stale-marker' in changes:
            with open(os.path.join(pc.volume(0, worked + 1), 'ghost.try'), 'wb') as f:
                f.write(b'1\r\n')
        # The Windows partition's registry names the letters, as on a real PC; the simulated
        # PC's runner reads the same hive.
        starts, at = [], 2048 * 512
        for p in parts:
            starts.append(at)
            at += p['size_bytes']
        win = next(i for i, p in enumerate(parts) if p.get('windows') or
                   p.get('letter') == pc.profile['environment']['SystemDrive'][0])
        root = pc.profile['environment']['SystemRoot'][3:]
        folders = pc.tree(0, win + 1)[1]
        system32 = find_ci(folders, root + '/system32') or root + '/system32'
        hive_dir = os.path.join(pc.volume(0, win + 1), system32, 'config')
        os.makedirs(hive_dir, exist_ok=True)
        with open(os.path.join(hive_dir, 'SYSTEM'), 'wb') as f:
            f.write(system_hive(h.SIGNATURE, {p['letter']: starts[i] for i, p in enumerate(parts) if p.get('letter')}))
        before = [pc.tree(0, i + 1) for i in range(len(parts))]
        assert not any(v.startswith(STAND_IN) for t in before for v in t[0].values()), 'a stand-in payload was staged'
        job_bytes = before[worked][0].get(find_ci(before[worked][0], job_name) or '', None)

        hparts = []
        for i, p in enumerate(parts):
            files, folders, attrs = before[i]
            hparts.append(h.Part('ntfs' if p['filesystem'] == 'NTFS' else 'fat32', p['size_bytes'] // MIB,
                                 active=bool(p.get('active')) or (i == 0 and not any(q.get('active') for q in parts)),
                                 tree=(files, folders, attrs)))
        if 'garbage' in changes:
            hparts.append(h.Part('ntfs', 8, garbage=True))
        disk = h.Disk(work, hparts)
        assert [p.start * 512 for p in disk.parts[:len(parts)]] == starts
        start = next(i for i in range(len(parts)) if find_ci(before[i][0], boot_file))
        data = disk.read_file(start, '/' + find_ci(before[start][0], boot_file))
        if manager == 'bootmgr':
            disk.install_emulator(data, (len(data) + 511) // 512,
                                  'BOOTMGR-EMU bootsector path \\%s partition %d' % (boot_file, start + 1))
        else:
            disk.install_emulator(data, 16, 'NTLDR-EMU boot.ini C:\\%s partition %d' % (boot_file, start + 1))
        stick = None
        if 'usb' in changes:
            sdisk = h.usb_stick(work)
            stick = sdisk.path

        devices = {'/dev/sda%d' % (i + 1) for i in range(len(parts))}
        lines, tool_serial, sim_tool, ran = [], '', None, False
        for n, ending in enumerate(tool_ends):
            action, press = ending if isinstance(ending, tuple) else (ending, None)
            log = os.path.join(work, 'serial%d.log' % n)
            actions, shots = [], []
            if press:
                os.makedirs(ARTEFACTS, exist_ok=True)
                shots = [os.path.join(ARTEFACTS, '%s-question.ppm' % name)]
                actions = [(ASKING, 'screendump ' + shots[0]), (ASKING, 'sendkey ' + press)]
            serial, rc, secs_ = h.boot([disk.path], log, timeout=150, cpu=cpu, usb_stick=stick,
                                       serial_number='qwghost-test:' + action if action else None,
                                       cut_at=HANGING if action == 'hang' else None, actions=actions)
            secs += secs_
            serial = serial.replace('\r', '')
            label = 'start %d' % (n + 1)
            src, out = qwsim(binary, 'boot', '--machine', sim_dir, '--json', '--tool-ends', sim_ends(action),
                             *([] if one_shot else ['--choose', RESTORE_TITLE]), *(['--press', press] if press else []))
            for shot in shots:
                problems += screen_check.problems(shot, '%s: the question' % label,
                                                  (('text', screen_check.TEXT), ('its lines', screen_check.WARNING)))
            try:
                sim = json.loads(out)
            except ValueError:
                problems.append('%s: qwsim boot --json printed no report:\n%s' % (label, out))
                break
            notes['sim'] = sim['text']
            if sim['outcome'] != 'ramdisk' or sim['ram_disk'] != ('one-shot' if one_shot else 'restore-entry'):
                problems.append('%s: the simulated PC did not start the RAM disk:\n%s' % (label, sim['text']))
            tool_runs = sim['job_line'] is not None
            if action == 'hang' and tool_runs:
                if rc != 'cut':
                    problems.append('%s: the tool did not hang (qemu ended with %r)' % (label, rc))
            elif rc != 0:
                problems.append('%s: qemu did not end by a restart (status %s, 124 = time-out)' % (label, rc))
            after = [disk.read_tree(i) for i in range(len(parts))]
            # the same partitions, the same files (the garbage partition has no simulated twin)
            for i in range(len(parts)):
                diff = compare(pc.tree(0, i + 1), after[i], '%s: partition %d' % (label, i + 1))
                if 'hibernated' in changes and i == worked:
                    diff.remove('%s: partition %d: only the simulated PC has hiberfil.sys' % (label, worked + 1))
                problems += diff
            start_lines = [l[len('qwrunner: '):] for l in serial.splitlines() if l.startswith('qwrunner: ')]
            lines += start_lines
            booted = contract_lines(start_lines, devices)
            if 'hibernated' in changes:
                # ntfs-3g's removal of a hibernated Windows' file, which the simulated PC does not play
                removed = [l for l in booted if re.match(r'mounting .: read-write removed .:\\hiberfil.sys: ', l)]
                if not removed:
                    problems.append('%s: the runner did not say that mounting removed hiberfil.sys' % label)
                booted = [l for l in booted if l not in removed]
            simulated = contract_lines(sim['runner'], devices)
            if booted != simulated:
                problems.append('%s: the booted runner and the simulated one differ:\n%s' % (
                    label, '\n'.join(difflib.unified_diff(simulated, booted, 'simulated', 'booted', lineterm=''))))
            tool = [l for l in serial.splitlines() if l.startswith('qwghost-test: ')]
            if tool_runs:
                ran, tool_serial, sim_tool = True, serial, sim
                # The test tool prints what it was given; the simulated tool was given the same.
                expect = ['qwghost-test: argc=%d<>' % len(sim['tool_arguments'])] + \
                    ['qwghost-test: arg %d=<%s>' % (i + 1, a) for i, a in enumerate(sim['tool_arguments'])] + \
                    ['qwghost-test: QW_JOB_LINE=<%s>' % sim['job_line']]
                expect += ['qwghost-test: action=<%s>' % action, HANGING if action == 'hang' else 'qwghost-test: end<>'] \
                    if action else ['qwghost-test: end<>']
                if tool != expect:
                    problems.append('%s: the imaging tool got %r, the simulated one %r' % (label, tool, expect))
            elif tool:
                problems.append('%s: the imaging tool ran where the simulated PC did not run it' % label)
        serial = tool_serial or serial

        worked_files = after[worked][0]
        notes['drives'] = [l for l in lines if l.startswith('drive ')]
        if not any(l.startswith('Windows drive letters from the registry on /dev/sda%d:' % (win + 1)) for l in lines):
            problems.append('the runner did not take the letters from the registry')
        letter = next((m.group(1) for l in lines for m in [re.match(r'working on (.:) = /dev/sda%d,' % (worked + 1), l)] if m),
                      None)
        want = ['start: set=%s image=/%s uuid=' % ('one-shot' if one_shot else 'restore-entry', image_name), 'reboot']
        if letter is None:
            problems.append('the runner did not work on partition %d' % (worked + 1))
        log_key = find_ci(worked_files, 'qwboot.log')
        if not log_key or b'qwrunner: start: ' not in worked_files[log_key] or b'\r\n' not in worked_files[log_key]:
            problems.append('no qwboot.log with the runner\'s lines on partition %d' % (worked + 1))
        # What each case is about happened: the job was there and ran, or there was none.
        if ran != (job_bytes is not None):
            problems.append('the imaging tool %s' % ('never ran' if job_bytes is not None else 'ran without a job'))
        if sim_tool:
            line1 = job_bytes.decode('gbk').split('\r\n')[0]  # code page 936 (no euro sign, no private use here)
            if IMAGE_CN in stage and IMAGE_CN[2:].encode('gbk') not in job_bytes:
                problems.append('the job does not carry the image path in code page 936: %r' % job_bytes)
            if sim_tool['job_line'] != line1:
                problems.append('the tool ran with %r, the job\'s line 1 is %r' % (sim_tool['job_line'], line1))
        if one_shot:
            if find_ci(worked_files, job_name):
                problems.append('the job file is still there')
            gone = ['Novari.ima', 'nvldr', 'nvldr.mbr', 'boot.in_', 'Boot/BCD_']
            gone += list(OLD_FILES) if job_bytes is not None else []
            problems += ['%s is still there' % g for g in gone if find_ci(worked_files, g)]
            for copy_name, orig in (('boot.in_', 'boot.ini'), ('Boot/BCD_', 'Boot/BCD')):
                saved = find_ci(before[worked][0], copy_name)
                if saved and worked_files.get(find_ci(worked_files, orig) or '') != before[worked][0][saved]:
                    problems.append('%s does not hold the saved copy %s' % (orig, copy_name))
            if gen6 == bool(find_ci(before[worked][0], 'boot.in_')):
                problems.append('the staging did not save the boot path this case is about')
            if 'stale-marker' in changes and find_ci(worked_files, 'ghost.try'):
                problems.append('the stale ghost.try is still there')
        else:
            job = find_ci(worked_files, job_name)
            if not job or worked_files[job] != job_bytes:
                problems.append('the restore-entry job is not kept as it was')
            elif after[worked][2].get(job, 0) & 7 != 7:
                problems.append('the restore-entry job is not protected (attributes %#x)' % after[worked][2].get(job, 0))
        if 'garbage' in changes:
            want += ['skipped /dev/sda%d: cannot mount it' % len(hparts)]
        if 'usb' in changes:
            stick_files = sdisk.read_tree(0)[0]
            if find_ci(stick_files, 'Novari.ima') is None or find_ci(stick_files, 'ghost.ba_') is None:
                problems.append('the USB stick\'s decoy files were touched')
            if 'sdb' in serial or 'decoy' in serial:
                problems.append('the runner saw the USB stick')
        for w in want:
            if not any(w in l for l in lines):
                problems.append('missing runner line: %r' % w)
        return name, problems, secs, serial, notes
    except Exception as e:  # a broken case is a failure with its reason, not a crash of the run
        where = traceback.extract_tb(e.__traceback__)[-1]
        return name, problems + ['%s: %s (line %d)' % (type(e).__name__, e, where.lineno)], secs, serial, notes
    finally:
        h.cleanup(work)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('payloads')
    ap.add_argument('--qwsim', required=True)
    ap.add_argument('--stand-ins', required=True, help="the build's stand-in payloads (for NT6/EDI, MBR/MB)")
    ap.add_argument('-k', default='')
    ap.add_argument('-j', type=int, default=2)
    a = ap.parse_args()
    global STAND_INS
    STAND_INS = a.stand_ins
    cases = [c for c in CASES if any(k in c[0] for k in a.k.split(','))]
    results = {}
    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.j) as ex:
        for name, problems, secs, serial, notes in ex.map(lambda c: run_case(a.payloads, a.qwsim, c), cases):
            results[name] = notes
            # A USB stick changes nothing: the same drive letters as the same PC without it.
            if name.endswith('-usb-stick') and name[:-len('-usb-stick')] in results:
                base = results[name[:-len('-usb-stick')]].get('drives')
                if base != notes.get('drives'):
                    problems.append('drive letters with the stick %r, without %r' % (notes.get('drives'), base))
            if h.report(name, problems, secs, serial, 40):
                passed += 1
            else:
                failed += 1
    print('%d passed, %d failed' % (passed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
