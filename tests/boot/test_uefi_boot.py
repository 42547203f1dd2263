#!/usr/bin/env python3
"""Boots the UEFI set of the payloads under qemu + OVMF (software emulation) on GPT disks as
Windows leaves them, with Secure Boot enforced or off, and checks the chain on the serial
console: firmware (BootNext) -> shim -> GRUB (gcdx64) -> our grub.cfg -> the signed kernel ->
/init (efivarfs) -> the runner -> restart -> the firmware's normal order, where a stand-in of
Windows Boot Manager (Microsoft-signed shim + GRUB printing a line) ends the run. The variable
store is read back afterwards: BootNext must be gone.

Each disk: an ESP (FAT32) with \\EFI\\Microsoft\\Boot\\bootmgfw.efi (the stand-in), our set in
\\EFI\\qingwei\\once\\ with a job, an empty \\boot\\grub (as the staging leaves it); an MSR;
an NTFS C:. The firmware's variables: Boot0000 "Windows Boot Manager" in BootOrder, our
Boot0001 outside it, BootNext = 1.

With --probe FILE (tests/boot/efi_variables_probe.cpp, built static for i386), one more
case puts that program in the runner's place (a cpio archive appended to the initramfs) to
work the runner's efivarfs layer against OVMF's variables.

usage: test_uefi_boot.py PAYLOAD_DIR [--probe FILE] [-k NAME_SUBSTRING] [-j JOBS]
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ovmf_vars as v  # noqa: E402
import qemu_harness as h  # noqa: E402

OVMF = '/usr/share/OVMF'
MIB = 2048  # sectors
ESP_TYPE = 'C12A7328-F81F-11D2-BA4B-00A0C93EC93B'
MSR_TYPE = 'E3C9E316-0B5C-4DB8-817D-F92DF00215AE'
BASIC_DATA_TYPE = 'EBD0A0A2-B9E5-4433-87C0-68B6B72699C7'
DISK_GUID = '51570000-0000-4000-8000-0000000000d1'
ESP_GUID = '51570000-0000-4000-8000-0000000000e5'
MSR_GUID = '51570000-0000-4000-8000-00000000005a'
C_GUID = '51570000-0000-4000-8000-00000000000c'
# (name, first sector, sectors, type, GUID)
PARTS = [('EFI system partition', MIB, 100 * MIB, ESP_TYPE, ESP_GUID),
         ('Microsoft reserved partition', 101 * MIB, 16 * MIB, MSR_TYPE, MSR_GUID),
         ('Basic data partition', 117 * MIB, 64 * MIB, BASIC_DATA_TYPE, C_GUID)]
DISK_BYTES = (182 * MIB) * 512
STAND_IN = 'WINDOWS BOOT MANAGER STAND-IN'
STICK_TEXT = 'USB STICK TOOK OVER'
SET_DIR = '/EFI/qingwei/once'
# The set's files on the ESP, by payload.
SET_FILES = {'EFI/SHIM': 'shimx64.efi', 'EFI/GRUB': 'grubx64.efi', 'EFI/OCFG': 'grub.cfg',
             'EFI/KERN': 'vmlinuz', 'EFI/INRD': 'initrd.xz'}
BOOT_SECONDS = 120  # each start's bound


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def fat_image(path, sectors, label, tree, folders=()):
    """A FAT32 file system of `sectors` in `path` holding `tree` {path on it: bytes} and empty `folders`."""
    with open(path, 'wb') as f:
        f.truncate(sectors * 512)
    run(['mkfs.fat', '-F', '32', '-n', label, path])
    env = dict(os.environ, MTOOLS_SKIP_CHECK='1')
    made = set()
    for name in sorted(set(folders) | {os.path.dirname(n) for n in tree}):
        parts = name.strip('/').split('/')
        for i in range(1, len(parts) + 1):
            d = '/'.join(parts[:i])
            if d and d not in made:
                run(['mmd', '-i', path, '::/' + d], env=env)
                made.add(d)
    src = path + '.in'
    for name, data in sorted(tree.items()):
        with open(src, 'wb') as f:
            f.write(data)
        run(['mcopy', '-o', '-i', path, src, '::' + name], env=env)
    os.remove(src)


def put(disk, part_file, first_sector):
    run(['dd', 'if=' + part_file, 'of=' + disk, 'bs=1M', 'seek=%d' % (first_sector // MIB), 'conv=notrunc,sparse',
         'status=none'])
    os.remove(part_file)


def windows_disk(work, payloads, kernel=None, guard='made', runner=None):
    """The GPT disk with its ESP, MSR and C:, our one-shot set staged on the ESP. `guard`: the
    empty \\boot\\grub is 'made' by the staging (with grub-guard: the contract removes it),
    'there' before it (it stays), or None (none)."""
    disk = os.path.join(work, 'disk.img')
    with open(disk, 'wb') as f:
        f.truncate(DISK_BYTES)
    table = 'label: gpt\nlabel-id: %s\n' % DISK_GUID + ''.join(
        'start=%d, size=%d, type=%s, uuid=%s, name="%s"\n' % (s, n, t, g, name) for name, s, n, t, g in PARTS)
    run(['sfdisk', '-q', disk], input=table.encode())
    payload = {k: open(os.path.join(payloads, k), 'rb').read() for k in SET_FILES}
    tree = {SET_DIR + '/' + name: payload[k] for k, name in SET_FILES.items()}
    if kernel is not None:
        tree[SET_DIR + '/vmlinuz'] = kernel
    if runner is not None:
        tree[SET_DIR + '/initrd.xz'] = payload['EFI/INRD'] + runner_archive(work, runner)
    c_offset = PARTS[2][1] * 512
    # A job whose image is not there: whatever the runner makes of it, nothing is written.
    tree[SET_DIR + '/Ghost.ba_'] = (
        'Ghost.exe -nousb -clone,mode=pload,src="1:3\\image.gho:1",dst=1:3 -sure '
        '-qwsrc=gpt:%s@%d -qwdst=gpt:%s@%d\r\nrestart\r\n' % (DISK_GUID, c_offset, DISK_GUID, c_offset)).encode()
    if guard == 'made':
        tree['/EFI/qingwei/grub-guard'] = b''
    tree.update(stand_in('/EFI/Microsoft/Boot', 'bootmgfw.efi', payload, STAND_IN))
    esp = os.path.join(work, 'esp.img')
    fat_image(esp, PARTS[0][2], 'SYSTEM', tree, folders=['/boot/grub'] if guard else [])
    put(disk, esp, PARTS[0][1])
    c = os.path.join(work, 'c.img')
    with open(c, 'wb') as f:
        f.truncate(PARTS[2][2] * 512)
    run(['mkntfs', '-F', '-Q', '-q', '-p', str(PARTS[2][1]), '-L', 'Windows', c])
    put(disk, c, PARTS[2][1])
    return disk


def runner_archive(work, program):
    """A cpio archive holding `program` as sbin/qwrunner: the kernel unpacks it after the
    initramfs, over the runner."""
    root = os.path.join(work, 'probe-root')
    os.makedirs(os.path.join(root, 'sbin'))
    shutil.copy(program, os.path.join(root, 'sbin', 'qwrunner'))
    os.chmod(os.path.join(root, 'sbin', 'qwrunner'), 0o755)
    data = run(['cpio', '--quiet', '-o', '-H', 'newc', '-R', '0:0'], input=b'sbin/qwrunner\n', cwd=root).stdout
    return data + bytes(-len(data) % 4)


def stand_in(folder, loader, payload, text):
    """Microsoft-signed shim as `loader`, Debian's GRUB beside it, a grub.cfg printing `text` and halting."""
    cfg = ('serial --unit=0 --speed=115200\nterminal_output --append serial\n'
           'echo "%s"\nhalt\n' % text).encode()
    return {folder + '/' + loader: payload['EFI/SHIM'], folder + '/grubx64.efi': payload['EFI/GRUB'],
            folder + '/grub.cfg': cfg}


def installer_stick(work, payloads):
    """An installer USB stick: /.disk/info, a \\boot\\grub\\grub.cfg and the removable-media loader."""
    payload = {k: open(os.path.join(payloads, k), 'rb').read() for k in ('EFI/SHIM', 'EFI/GRUB')}
    tree = stand_in('/EFI/BOOT', 'BOOTX64.EFI', payload, STICK_TEXT)
    tree['/.disk/info'] = b'Debian GNU/Linux 12 "Bookworm" - Official amd64 NETINST\n'
    tree['/boot/grub/grub.cfg'] = tree['/EFI/BOOT/grub.cfg']
    stick = os.path.join(work, 'stick.img')
    fat_image(stick, 64 * MIB, 'INSTALLER', tree)
    return stick


def windows_variables(work, secure_boot):
    """The variable store as Windows leaves it, with our one-shot entry and BootNext."""
    path = os.path.join(work, 'vars.fd')
    shutil.copy(os.path.join(OVMF, 'OVMF_VARS_4M.ms.fd' if secure_boot else 'OVMF_VARS_4M.fd'), path)
    s = v.VarStore(path)
    for name, guid in list(s.variables()):
        if guid == v.GLOBAL and (name.startswith('Boot') or name.startswith('Key')):
            s.delete(name)
    _, start, size, _, _ = PARTS[0]
    s.set('Boot0000', v.load_option('Windows Boot Manager', 1, start, size, ESP_GUID,
                                    '\\EFI\\Microsoft\\Boot\\bootmgfw.efi'))
    s.set('BootOrder', v.uint16s([0]))
    s.set('Boot0001', v.load_option('青苇一键重装系统', 1, start, size, ESP_GUID, '\\EFI\\qingwei\\once\\shimx64.efi'))
    s.set('BootNext', v.uint16s([1]))
    s.save()
    return path


def qemu(disk, vars_fd, log, secure_boot, bus, stick, timeout):
    if os.path.exists(log):
        os.remove(log)
    code = 'OVMF_CODE_4M.secboot.fd' if secure_boot else 'OVMF_CODE_4M.fd'
    cmd = ['qemu-system-x86_64', '-machine', 'q35,smm=on' if secure_boot else 'q35'] + h.ACCEL + [
        '-m', '512', '-display', 'none', '-monitor', 'none', '-serial', 'file:' + log, '-nic', 'none',
        '-drive', 'if=pflash,format=raw,unit=0,readonly=on,file=' + os.path.join(OVMF, code),
        '-drive', 'if=pflash,format=raw,unit=1,file=' + vars_fd,
        '-drive', 'file=%s,format=raw,if=none,id=disk0' % disk]
    if secure_boot:
        cmd += ['-global', 'driver=cfi.pflash01,property=secure,value=on']
    cmd += ['-device', 'nvme,drive=disk0,serial=qw0001'] if bus == 'nvme' else ['-device', 'ide-hd,drive=disk0,bus=ide.0']
    if stick:
        cmd += ['-device', 'qemu-xhci,id=xhci', '-drive', 'file=%s,format=raw,if=none,id=stick' % stick,
                '-device', 'usb-storage,bus=xhci.0,drive=stick']
    t0 = time.monotonic()
    rc = subprocess.run(['timeout', str(timeout)] + cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT).returncode
    secs = time.monotonic() - t0
    with open(log, 'rb') as f:
        text = f.read().decode('utf-8', 'replace').replace('\r', '')
    return text, rc, secs


# name, Secure Boot, disk bus, kernel ('signed' or 'altered': one byte of the signed one
# changed), an installer USB stick attached, the empty \boot\grub on the ESP (windows_disk)
CASES = [
    ('secure-boot-nvme', True, 'nvme', 'signed', False, 'made'),
    ('secure-boot-sata', True, 'sata', 'signed', False, 'made'),
    ('secure-boot-off-nvme', False, 'nvme', 'signed', False, 'made'),
    ('secure-boot-refuses-altered-kernel', True, 'nvme', 'altered', False, 'made'),
    # The stand-in of Windows Boot Manager is GRUB too, which the stick would take over once
    # the contract has removed a \boot\grub the staging made: here the folder was there before.
    ('secure-boot-installer-stick-attached', True, 'nvme', 'signed', True, 'there'),
    # Why the staging makes \boot\grub: without it GRUB's built-in configuration finds the
    # stick's /.disk/info and runs the stick's grub.cfg instead of ours.
    ('no-boot-grub-folder-stick-takes-over', True, 'nvme', 'signed', True, None),
    # The runner's efivarfs layer under Secure Boot (--probe).
    ('secure-boot-runner-efi-variables', True, 'nvme', 'probe', False, 'made'),
]
PROBE_GUID = '51570000-0000-4000-8000-00000000beef'


def in_order(text, wants):
    """The first of `wants` missing from `text` in this order, or None."""
    at = 0
    for w in wants:
        i = text.find(w, at)
        if i < 0:
            return w
        at = i + len(w)
    return None


def run_case(payloads, case, probe=None):
    name, secure_boot, bus, kernel, with_stick, guard = case
    work = h.workdir()
    try:
        altered = None
        if kernel == 'altered':
            altered = bytearray(open(os.path.join(payloads, 'EFI/KERN'), 'rb').read())
            altered[len(altered) // 2] ^= 0xFF
            altered = bytes(altered)
        disk = windows_disk(work, payloads, altered, guard, probe if kernel == 'probe' else None)
        vars_fd = windows_variables(work, secure_boot)
        stick = installer_stick(work, payloads) if with_stick else None
        log = os.path.join(work, 'serial.log')
        text, rc, secs = qemu(disk, vars_fd, log, secure_boot, bus, stick, 2 * BOOT_SECONDS)
        problems = []
        if rc != 0:
            problems.append('qemu did not end at the stand-in\'s halt (status %d, 124 = time-out)' % rc)
        took_over = STICK_TEXT in text
        if not guard:
            wants = ['BdsDxe: starting Boot0001', STICK_TEXT]
            if 'qw loader' in text:
                problems.append('our grub.cfg ran although the stick has /.disk/info and the ESP no \\boot\\grub')
        elif kernel == 'probe':
            wants = ['qw init: UEFI, efivarfs mounted', 'qwprobe: ok   BootCurrent = 1', 'qwprobe: all ok',
                     'qw init: runner ended with status 0', STAND_IN]
            if 'qwprobe: FAIL' in text:
                problems.append('the efivarfs layer failed: ' + '; '.join(
                    l for l in text.splitlines() if l.startswith('qwprobe: FAIL')))
            kept = v.VarStore(vars_fd).variables().get(('QwProbeKept', PROBE_GUID))
            if kept != (v.NV_BS_RT, b'kept\x00\x01'):
                problems.append('QwProbeKept, written from the RAM system, reads back from the store as %r' % (kept,))
        elif kernel == 'signed':
            wants = ['qw loader: one-shot, from ',
                     'qw init: command line: ',
                     'qw.set=one-shot qw.dir=%s qw.part=%s ' % (SET_DIR, ESP_GUID),
                     'qw init: UEFI, efivarfs mounted on /sys/firmware/efi/efivars',
                     'qw init: UEFI, lockdown: ' + ('none [integrity] confidentiality' if secure_boot
                                                    else '[none] integrity confidentiality'),
                     'qw init: disks: ' + ('nvme0n1' if bus == 'nvme' else 'sda'),
                     'qwrunner: ', 'qwrunner: reboot', STAND_IN]
        else:
            wants = ['qw loader: one-shot, from ', 'bad shim signature', 'qw loader: cannot boot', STAND_IN]
            if 'qw init' in text:
                problems.append('the altered kernel started under Secure Boot')
        missing = in_order(text, wants)
        if missing:
            problems.append('missing on serial (in this order): %r' % missing)
        if guard and took_over:
            problems.append('the installer stick took the start over')
        store = v.VarStore(vars_fd)
        if store.get('BootNext') is not None:
            problems.append('BootNext still set after the run: %r' % store.get('BootNext'))
        order = store.get('BootOrder')
        if order is None or v.parse_uint16s(order)[:1] != [0]:
            problems.append('BootOrder no longer starts with Windows Boot Manager: %r' % order)
        sbat = store.get('SbatLevel', '605dab50-e046-4300-abb6-3dd810dd8b23')
        ours = store.get('Boot0001')
        print('     %s: Boot0001 %s, SbatLevel %r' % (name, 'left' if ours else 'gone', sbat), flush=True)
        return name, problems, secs, text
    finally:
        h.cleanup(work)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('payloads')
    ap.add_argument('-k', default='')
    ap.add_argument('-j', type=int, default=2)
    ap.add_argument('--probe')
    a = ap.parse_args()
    for f in ('OVMF_CODE_4M.secboot.fd', 'OVMF_VARS_4M.ms.fd', 'OVMF_CODE_4M.fd', 'OVMF_VARS_4M.fd'):
        if not os.path.exists(os.path.join(OVMF, f)):
            print('test_uefi_boot: %s/%s is missing (package ovmf)' % (OVMF, f))
            return 1
    cases = [c for c in CASES if a.k in c[0] and (a.probe or c[3] != 'probe')]
    if not a.probe:
        print('test_uefi_boot: no --probe: the runner\'s efivarfs case is left out')
    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.j) as ex:
        for name, problems, secs, out in ex.map(lambda c: run_case(a.payloads, c, a.probe), cases):
            if h.report(name, problems, secs, out, 30):
                passed += 1
            else:
                failed += 1
    print('%d passed, %d failed' % (passed, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
