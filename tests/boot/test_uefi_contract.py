#!/usr/bin/env python3
"""The boot-time contract on UEFI PCs, booted for real and compared with the simulated PC.

Each case builds a simulated UEFI PC from a small profile (Windows 10/11 on a GPT disk as
Windows setup lays it out: ESP, MSR, C:, recovery, now and then a D:), puts the Windows Boot
Manager stand-in at \\EFI\\Microsoft\\Boot\\bootmgfw.efi on its ESP (where the simulated
PC's Boot0000 points), stages a job with `qwsim stage --payloads` (the real payload folder
under test), and makes the same PC for qemu + OVMF: a GPT disk of the same GUIDs and
offsets holding every simulated volume's files, and a variable store holding every firmware
variable `qwsim firmware --json` lists. qemu boots it (the test imaging tool only prints its
arguments), `qwsim boot --json` plays the same start, and afterwards the runner's lines, the
tool's arguments and line 1, every partition's files and the firmware's boot variables must
be the same on both. The same run goes on through the restart after the contract to the
firmware's normal order: the stand-in must end it.

usage: test_uefi_contract.py PAYLOAD_DIR --qwsim QWSIM --stand-ins DIR [-k NAME_SUBSTRING[,...]] [-j JOBS]
"""
import argparse
import concurrent.futures
import difflib
import json
import os
import re
import sys
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import firmware_store as fs  # noqa: E402
import screen_check  # noqa: E402
import ovmf_vars as v  # noqa: E402
import qemu_harness as h  # noqa: E402
import test_boot_contract as bc  # noqa: E402
from system_hive import system_hive_gpt  # noqa: E402
from test_imaging_jobs import data_status_image, sim_image  # noqa: E402

MIB = 1024 * 1024
STAND_IN = 'WINDOWS BOOT MANAGER STAND-IN'
# The images the jobs name. The test imaging tool on the booted PC only prints its arguments;
# the simulated one, ending with a status, writes nothing either, but a power cut stops it in
# the middle of writing an image it can load: the cut case's image is none. A load in place
# and a restore are staged only for an image whose size the staging can read: a simulated one.
NOT_AN_IMAGE = bc.NOT_AN_IMAGE.encode()
IMAGE = sim_image({'Windows/win.ini': b'; the image\r\n'}, {})
ONE_SHOT_TITLE = '青苇一键重装系统'
RESTORE_TITLE = '青苇一键还原系统'
DISK_GUID = '51570000-0000-4000-8000-0000000000d1'
GUIDS = {'esp': '51570000-0000-4000-8000-0000000000e5', 'msr': '51570000-0000-4000-8000-00000000005a',
         'C': '51570000-0000-4000-8000-00000000000c', 'recovery': '51570000-0000-4000-8000-0000000000ee',
         'D': '51570000-0000-4000-8000-00000000000d'}


def part(size_mib, fs_name, key, type_guid=h.BASIC_DATA_TYPE, **kw):
    return dict(kw, size_bytes=size_mib * MIB, free_bytes=size_mib * 3 // 4 * MIB, filesystem=fs_name,
                type_guid=type_guid, partition_guid=GUIDS[key])


def uefi_profile(description, build, bus, with_d, secure_boot=True, c_mib=64):
    """Windows 10 (build < 22000) or 11 on a GPT disk: ESP, MSR, C:, recovery, [D:]. Both tell
    a program without a manifest 6.2, their registry the build."""
    parts = [part(100, 'FAT32', 'esp', h.ESP_TYPE), part(16, 'RAW', 'msr', h.MSR_TYPE),
             part(c_mib, 'NTFS', 'C', letter='C', windows=True), part(32, 'NTFS', 'recovery', h.RECOVERY_TYPE)]
    if with_d:  # room for a backup of C:
        parts.append(part(160, 'NTFS', 'D', letter='D', label='Data'))
    return {
        'description': description,
        'windows': {'major': 6, 'minor': 2, 'build': 9200, 'product_type': 1, 'suite_mask': 256},
        'registry': {'HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion': {
            'CurrentVersion': '6.3', 'CurrentMajorVersionNumber': 10, 'CurrentMinorVersionNumber': 0,
            'CurrentBuildNumber': str(build), 'ProductName': 'Windows 10 Pro'}},
        'processor_architecture': 0, 'native_architecture': 9, 'wow64': True, 'firmware': 'uefi',
        'secure_boot': secure_boot,
        'environment': {'SystemDrive': 'C:', 'SystemRoot': 'C:\\Windows',
                        'TEMP': 'C:\\Users\\user\\AppData\\Local\\Temp', 'USERPROFILE': 'C:\\Users\\user'},
        'program': 'C:\\Users\\user\\Downloads\\qingwei.exe',
        'disks': [{'bus': bus, 'style': 'gpt', 'gpt_disk_guid': DISK_GUID, 'partitions': parts}],
        'folders': ['C:\\Users\\user\\AppData\\Local\\Temp', 'C:\\Users\\user\\Desktop'],
        'files': {'C:\\Users\\user\\Downloads\\qingwei.exe': 'simulated program file\n'},
    }


# Its image lies on C: (a load in place), beside which the staging wants 1 GiB.
W11_NVME = uefi_profile('Windows 11 on NVMe: ESP, MSR, C:, recovery', 22631, 'nvme', False, c_mib=1200)
W10_SATA_D = uefi_profile('Windows 10 on SATA: ESP, MSR, C:, recovery, data D:', 19045, 'sata', True)
W10_SATA_D_SB_OFF = uefi_profile('Windows 10 on SATA, Secure Boot off: ESP, MSR, C:, recovery, D:', 19045, 'sata',
                                 True, secure_boot=False)
IMAGE_D = 'D:\\QWGhost\\System\\image.gho'
IMAGE_C = 'C:\\QWGhost\\System\\image.gho'

# name, profile, files put on the simulated PC before the staging ({Windows path, or
# 'backup': the backup image the data page names: bytes}), qwsim stage arguments, and the starts of
# the same PC, each with how the imaging tool ends: None (status 0), 'exit:N', or 'hang' (qemu
# is ended while the tool runs: a power cut). 'chosen': the lasting entry is picked once in
# the firmware's boot menu (BootNext set to it, as the menu does). 'edited': the job's line 1
# is replaced (on both PCs) by one the contract refuses, so no tool runs.
CASES = [
    ('w10-sata-reinstall-image-on-d', W10_SATA_D, {IMAGE_D: NOT_AN_IMAGE}, ['reinstall', '--image', IMAGE_D], [None]),
    ('w11-nvme-reinstall-in-place', W11_NVME, {IMAGE_C: IMAGE}, ['reinstall', '--image', IMAGE_C], [None]),
    ('w10-sata-backup', W10_SATA_D, {}, ['backup'], [None]),
    ('w10-sata-restore', W10_SATA_D, {'backup': IMAGE}, ['restore'], [None]),
    ('w11-nvme-reinstall-in-place-refused', W11_NVME, {IMAGE_C: IMAGE}, ['reinstall', '--image', IMAGE_C], ['exit:1']),
    ('w11-nvme-job-line-refused', W11_NVME, {IMAGE_C: IMAGE}, ['reinstall', '--image', IMAGE_C], ['edited']),
    ('w10-sata-reinstall-cut-then-done', W10_SATA_D, {IMAGE_D: NOT_AN_IMAGE}, ['reinstall', '--image', IMAGE_D],
     ['hang', None]),
    ('w10-sata-restore-entry-chosen', W10_SATA_D, {}, ['restore-entry'], ['chosen']),
    ('w10-sata-secure-boot-off-reinstall', W10_SATA_D_SB_OFF, {IMAGE_D: NOT_AN_IMAGE}, ['reinstall', '--image', IMAGE_D],
     [None]),
]
HANGING = bc.HANGING
REFUSED_JOB = b'format c: /q\r\nrestart\r\n'


def firmware_variables(binary, sim_dir):
    rc, out = bc.qwsim(binary, 'firmware', '--machine', sim_dir, '--json')
    assert rc == 0, 'qwsim firmware: ' + out
    return json.loads(out)


def entry_number(variables, title):
    """The number of the Boot#### with this description, or None."""
    for var in variables:
        if var['guid'].lower() == v.GLOBAL and re.fullmatch(r'Boot[0-9A-Fa-f]{4}', var['name']):
            try:
                if v.parse_load_option(bytes.fromhex(var['bytes']))[1] == title:
                    return int(var['name'][4:], 16)
            except (ValueError, IndexError):
                continue
    return None


def global_value(variables, name):
    return next((bytes.fromhex(x['bytes']) for x in variables if x['name'] == name and x['guid'].lower() == v.GLOBAL),
                None)


def device_names(bus, count):
    return ['/dev/nvme0n1p%d' % n if bus == 'nvme' else '/dev/sda%d' % n for n in range(1, count + 1)]


def stand_in_files(payloads):
    """Windows Boot Manager's stand-in: Microsoft-signed shim as bootmgfw.efi, Debian's GRUB
    beside it, a grub.cfg printing STAND_IN and powering off."""
    def payload(key):
        with open(os.path.join(payloads, key), 'rb') as f:
            return f.read()
    cfg = 'serial --unit=0 --speed=115200\nterminal_output --append serial\necho "%s"\nhalt\n' % STAND_IN
    return {'EFI/Microsoft/Boot/bootmgfw.efi': payload('EFI/SHIM'), 'EFI/Microsoft/Boot/grubx64.efi': payload('EFI/GRUB'),
            'EFI/Microsoft/Boot/grub.cfg': cfg.encode()}


def put_files(pc, files):
    """Files {path under a volume folder: bytes} into the simulated PC's volumes."""
    for path, data in files.items():
        full = os.path.join(pc.dir, 'volumes', path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'wb') as f:
            f.write(data)


def tool_lines(sim, action):
    """What the test imaging tool prints given the simulated tool's arguments and line 1."""
    out = ['qwghost-test: argc=%d<>' % len(sim['tool_arguments'])] + \
        ['qwghost-test: arg %d=<%s>' % (i + 1, a) for i, a in enumerate(sim['tool_arguments'])] + \
        ['qwghost-test: QW_JOB_LINE=<%s>' % sim['job_line']]
    if action:
        out += ['qwghost-test: action=<%s>' % action, HANGING if action == 'hang' else 'qwghost-test: end<>']
    else:
        out += ['qwghost-test: end<>']
    return out


LOG = 'EFI/qingwei/qwboot.log'


def without_log(tree):
    """A volume's (files, folders, attrs) without the runner's log, which each side writes
    with its own disk listing: its starts are compared as lines (log_starts)."""
    files, folders, attrs = tree
    drop = {k for k in files if k.lower() == LOG.lower()}
    return ({k: d for k, d in files.items() if k not in drop}, folders,
            {k: a for k, a in attrs.items() if k not in drop})


def log_starts(tree, devices):
    """The contract's lines of every start the log on the ESP records."""
    key = bc.find_ci(tree[0], LOG)
    if not key:
        return []
    starts = []
    for line in tree[0][key].decode('utf-8', 'replace').split('\r\n'):
        if line.startswith('qwrunner: start: '):
            starts.append([])
        if line.startswith('qwrunner: ') and starts:
            starts[-1].append(line[len('qwrunner: '):])
    return [bc.contract_lines(s, devices) for s in starts]


def compare_folders(sim_tree, disk_tree, label):
    s, d = {k.lower() for k in sim_tree[1]}, {k.lower() for k in disk_tree[1]}
    return ['%s: only the simulated PC has the folder %s' % (label, k) for k in sorted(s - d)] + \
        ['%s: only the booted disk has the folder %s' % (label, k) for k in sorted(d - s)]


def run_case(payloads, binary, case):
    name, profile, files, stage, tool_ends = case
    work = h.workdir()
    problems, serial, secs = [], '', 0.0
    try:
        with open(os.path.join(work, 'profile.json'), 'w') as f:
            json.dump(profile, f, ensure_ascii=False)
        sim_dir = os.path.join(work, 'pc')
        rc, out = bc.qwsim(binary, 'new', '--profile', os.path.join(work, 'profile.json'), '--dir', sim_dir)
        assert rc == 0, out
        pc = bc.SimPc(sim_dir)
        parts = pc.profile['disks'][0]['partitions']
        vol = {p.get('letter') or ('esp' if p['type_guid'] == h.ESP_TYPE else ''): 'disk0p%d' % (i + 1)
               for i, p in enumerate(parts)}
        # Windows' own: the boot manager on the ESP, the registry naming C: (and D:) by GPT identity
        own = {vol['esp'] + '/' + k: d for k, d in stand_in_files(payloads).items()}
        own[vol['C'] + '/Windows/System32/config/SYSTEM'] = system_hive_gpt(
            {p['letter']: p['partition_guid'] for p in parts if p.get('letter')})
        for path, data in files.items():
            if path == 'backup':
                path = data_status_image(binary, sim_dir)
            own[vol[path[0]] + '/' + path[3:].replace('\\', '/')] = data
        put_files(pc, own)
        esp_index = next(i for i, p in enumerate(parts) if p['type_guid'] == h.ESP_TYPE)
        esp_before_staging = pc.tree(0, esp_index + 1)
        carried = bc.sim_payload_folder(payloads, bc.STAND_INS, os.path.join(work, 'payloads'))
        rc, out = bc.qwsim(binary, 'stage', *stage, '--machine', sim_dir, '--payloads', carried)
        assert rc == 0, 'qwsim stage: ' + out
        one_shot = stage[0] != 'restore-entry'
        set_dir = 'EFI/qingwei/' + ('once' if one_shot else 'rv')
        job_name = 'Ghost.ba_' if one_shot else 'Ghost.RV_'
        before = [pc.tree(0, i + 1) for i in range(len(parts))]
        esp_files = before[esp_index][0]
        job_key = bc.find_ci(esp_files, set_dir + '/' + job_name)
        assert job_key, 'the staging put no %s/%s on the ESP' % (set_dir, job_name)
        if tool_ends[0] == 'edited':
            put_files(pc, {vol['esp'] + '/' + job_key: REFUSED_JOB})
            before = [pc.tree(0, i + 1) for i in range(len(parts))]
            esp_files = before[esp_index][0]
        job_bytes = esp_files[job_key]
        assert not any(x.startswith(bc.STAND_IN) for t in before for x in t[0].values()), 'a stand-in payload was staged'
        variables = firmware_variables(binary, sim_dir)
        ours = entry_number(variables, ONE_SHOT_TITLE if one_shot else RESTORE_TITLE)
        assert ours is not None, 'the staging made no entry of ours: %r' % variables
        secure_boot = profile.get('secure_boot', True)

        hparts = []
        for i, p in enumerate(parts):
            kind = {'NTFS': 'ntfs', 'FAT32': 'fat32'}.get(p['filesystem'])
            hparts.append(h.Part(kind, p['size_bytes'] // MIB, tree=before[i] if kind else None,
                                 type_guid=p['type_guid'], guid=p['partition_guid']))
        disk = h.Disk(work, hparts, gpt_guid=DISK_GUID)
        msr = [i for i, p in enumerate(parts) if p['type_guid'] == h.MSR_TYPE]
        msr_digests = {i: disk.region_digests()[i] for i in msr}
        store = os.path.join(work, 'vars.fd')
        fs.write_store(store, variables, secure_boot)
        bus = pc.profile['disks'][0]['bus']
        devices = set(device_names(bus, len(parts)))

        lines, ran = [], False
        for n, action in enumerate(tool_ends):
            label = 'start %d' % (n + 1)
            chosen = action == 'chosen'
            if chosen:  # the person picks our lasting entry in the firmware's boot menu
                fs.set_variable(store, 'BootNext', v.uint16s([ours]))
            action = None if action in ('chosen', 'edited') else action
            log = os.path.join(work, 'serial%d.log' % n)
            # The screen on the firmware's framebuffer (GOP) while the tool runs, for each first
            # start of a one-time job.
            shot = None
            if n == 0 and one_shot and tool_ends[n] is None:
                os.makedirs(bc.ARTEFACTS, exist_ok=True)
                shot = os.path.join(bc.ARTEFACTS, 'uefi-%s.ppm' % name)
                if os.path.exists(shot):
                    os.remove(shot)
            serial, rc, secs_ = h.boot_uefi(disk.path, store, log, secure_boot=secure_boot, bus=bus, timeout=200,
                                            serial_number='qwghost-test:' + action if action else None,
                                            cut_at=HANGING if action == 'hang' else None,
                                            actions=[('qwrunner: running the imaging tool', 'screendump ' + shot)] if shot else [])
            secs += secs_
            if shot:
                problems += screen_check.problems(shot, '%s: the screen' % label,
                                                  (('text', screen_check.TEXT), ('the warning', screen_check.WARNING)))
            _, out = bc.qwsim(binary, 'boot', '--machine', sim_dir, '--json', '--tool-ends', bc.sim_ends(action),
                                *(['--choose', RESTORE_TITLE] if chosen else []))
            try:
                sim = json.loads(out)
            except ValueError:
                problems.append('%s: qwsim boot --json printed no report:\n%s' % (label, out))
                break
            if sim['outcome'] != 'ramdisk' or sim['ram_disk'] != ('one-shot' if one_shot else 'restore-entry'):
                problems.append('%s: the simulated PC did not start the RAM disk:\n%s' % (label, sim['text']))
            tool_runs = sim['job_line'] is not None
            if action == 'hang' and tool_runs:
                if rc != 'cut':
                    problems.append('%s: the tool did not hang (qemu ended with %r)' % (label, rc))
            elif rc != 0:
                problems.append('%s: qemu did not end at the stand-in\'s power-off (status %s, 124 = time-out)' %
                                (label, rc))
            # the runner's lines, the tool's arguments
            start_lines = [l[len('qwrunner: '):] for l in serial.splitlines() if l.startswith('qwrunner: ')]
            lines += start_lines
            booted, simulated = bc.contract_lines(start_lines, devices), bc.contract_lines(sim['runner'], devices)
            if booted != simulated:
                problems.append('%s: the booted runner and the simulated one differ:\n%s' % (
                    label, '\n'.join(difflib.unified_diff(simulated, booted, 'simulated', 'booted', lineterm=''))))
            tool = [l for l in serial.splitlines() if l.startswith('qwghost-test: ')]
            if tool_runs:
                ran = True
                if tool != tool_lines(sim, action):
                    problems.append('%s: the imaging tool got %r, the simulated one %r' % (label, tool, tool_lines(sim, action)))
                line1 = job_bytes.decode('gbk').split('\r\n')[0]
                if sim['job_line'] != line1:
                    problems.append('%s: the tool ran with %r, the job\'s line 1 is %r' % (label, sim['job_line'], line1))
            elif tool:
                problems.append('%s: the imaging tool ran where the simulated PC did not run it' % label)
            # every partition's files, the firmware's variables
            after = [disk.read_tree(i) if hparts[i].fs else None for i in range(len(parts))]
            for i in range(len(parts)):
                if after[i] is not None:
                    where = '%s: partition %d' % (label, i + 1)
                    problems += bc.compare(without_log(pc.tree(0, i + 1)), without_log(after[i]), where)
                    problems += compare_folders(pc.tree(0, i + 1), after[i], where)
            if log_starts(pc.tree(0, esp_index + 1), devices) != log_starts(after[esp_index], devices):
                problems.append('%s: the logs on the ESP differ: simulated %r, booted %r' % (
                    label, log_starts(pc.tree(0, esp_index + 1), devices), log_starts(after[esp_index], devices)))
            digests = disk.region_digests()
            problems += ['%s: partition %d (no file system) changed' % (label, i + 1) for i in msr
                         if digests[i] != msr_digests[i]]
            sim_vars = firmware_variables(binary, sim_dir)
            problems += ['%s: firmware: %s' % (label, d) for d in fs.differences(sim_vars, fs.read_store(store))]
            if action == 'hang':  # set again before the tool ran: the next start comes back
                if global_value(fs.read_store(store), 'BootNext') != v.uint16s([ours]):
                    problems.append('%s: after the power cut BootNext is %r, not Boot%04X' % (
                        label, global_value(fs.read_store(store), 'BootNext'), ours))
            else:
                reboot = max((i for i, l in enumerate(serial.splitlines()) if l == 'qwrunner: reboot'), default=None)
                if reboot is None or STAND_IN not in '\n'.join(serial.splitlines()[reboot:]):
                    problems.append('%s: the restart after the contract did not reach the stand-in' % label)

        # afterwards
        stored = fs.read_store(store)
        if global_value(stored, 'BootNext') is not None:
            problems.append('BootNext is still set: %s' % global_value(stored, 'BootNext').hex())
        esp_after = disk.read_tree(esp_index)
        log_key = bc.find_ci(esp_after[0], 'EFI/qingwei/qwboot.log')
        if not log_key or b'qwrunner: start: ' not in esp_after[0][log_key]:
            problems.append('no \\EFI\\qingwei\\qwboot.log with the runner\'s lines')
        if ran != (tool_ends[0] != 'edited'):
            problems.append('the imaging tool %s' % ('ran on a refused job' if ran else 'never ran'))
        if tool_ends[0] == 'edited' and not any(l.startswith('job refused') for l in lines):
            problems.append('the runner did not refuse the edited job')
        if one_shot:
            if entry_number(stored, ONE_SHOT_TITLE) is not None:
                problems.append('our one-time entry is still there')
            # the ESP as it was before the staging, but the log
            files_now = {k.lower() for k in esp_after[0] if k != log_key}
            files_then = {k.lower() for k in esp_before_staging[0]}
            problems += ['ESP: %s is left' % k for k in sorted(files_now - files_then)]
            problems += ['ESP: %s is gone' % k for k in sorted(files_then - files_now)]
            folders_then = {k.lower() for k in esp_before_staging[1]} | {'efi/qingwei'}
            folders_now = {k.lower() for k in esp_after[1]}
            problems += ['ESP: folder %s is left' % k for k in sorted(folders_now - folders_then)]
            problems += ['ESP: folder %s is gone' % k for k in sorted(folders_then - folders_now)]
        else:
            job = bc.find_ci(esp_after[0], set_dir + '/' + job_name)
            if not job or esp_after[0][job] != job_bytes:
                problems.append('the restore entry\'s job is not kept as it was')
            order = global_value(stored, 'BootOrder')
            if entry_number(stored, RESTORE_TITLE) != ours or order is None or ours not in v.parse_uint16s(order) \
                    or v.parse_uint16s(order)[0] == ours:
                problems.append('the lasting entry is not kept in BootOrder behind Windows Boot Manager')
        # the next start, as the simulated PC plays it: Windows
        rc, out = bc.qwsim(binary, 'boot', '--machine', sim_dir, '--json')
        nxt = json.loads(out) if out.lstrip().startswith('{') else {'outcome': out}
        if nxt.get('outcome') == 'ramdisk':
            problems.append('the simulated PC starts the RAM disk once more:\n%s' % nxt.get('text'))
        if not any(l.startswith('Windows drive letters from the registry on ') for l in lines):
            problems.append('the runner did not take the letters from the registry')
        return name, problems, secs, serial
    except Exception as e:  # a broken case is a failure with its reason, not a crash of the run
        where = traceback.extract_tb(e.__traceback__)[-1]
        return name, problems + ['%s: %s (line %d)' % (type(e).__name__, e, where.lineno)], secs, serial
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
    for f in ('OVMF_CODE_4M.secboot.fd', 'OVMF_VARS_4M.ms.fd', 'OVMF_CODE_4M.fd', 'OVMF_VARS_4M.fd'):
        if not os.path.exists(os.path.join(h.OVMF, f)):
            print('test_uefi_contract: %s/%s is missing (package ovmf)' % (h.OVMF, f))
            return 1
    bc.STAND_INS = a.stand_ins
    cases = [c for c in CASES if any(k in c[0] for k in a.k.split(','))]
    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.j) as ex:
        for name, problems, secs, serial in ex.map(lambda c: run_case(a.payloads, a.qwsim, c), cases):
            if h.report(name, problems, secs, serial, 40):
                passed += 1
            else:
                failed += 1
    print('%d passed, %d failed' % (passed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
