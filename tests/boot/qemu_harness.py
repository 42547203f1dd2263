#!/usr/bin/env python3
"""Disk images and bounded qemu boots for the boot-chain tests (no third-party modules).

Disks are sparse files with an MBR or a GPT partition table (sfdisk). NTFS partitions are made with
mkntfs on a partition-sized file (given the partition's start and a 255/63 geometry, as
Windows would write the hidden-sectors field) and dd'd into place; FAT32 likewise with
mkfs.fat. Files go in with ntfscp / mcopy and are read back with ntfscat / mtype.
"""
import os
import shutil
import struct
import subprocess
import tempfile

import volume_files

HERE = os.path.dirname(os.path.abspath(__file__))
SECTOR = 512
EMU_SRC = os.path.join(HERE, 'bootmgr_emu.asm')
# Software emulation, always and named: where /dev/kvm exists under nested virtualisation,
# the BIOS chain stalls in GRUB under KVM, and qemu is never left to pick KVM by itself.
ACCEL = ['-accel', 'tcg']


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


class Part:
    """One partition: fs is 'ntfs' or 'fat32'; files maps a root path to bytes. tree, when
    given, is a whole volume for volume_files.write_tree: (files, folders, attrs). garbage:
    an NTFS boot sector followed by bytes no file system reader accepts. logical: inside the
    disk's extended partition (logical partitions come after the primary ones). bitlocker: a
    BitLocker-encrypted volume as the RAM system sees it: "-FVE-FS-" at byte 3 of its first
    sector, every other byte random (files and tree are not written). On a GPT disk: fs None
    is a partition without a file system (Microsoft's reserved partition, zeros); type_guid
    and guid are its GPT type and identity; start (sectors) places it where given."""
    def __init__(self, fs, size_mib, files=None, active=False, attrs=None, tree=None, garbage=False,
                 logical=False, bitlocker=False, type_guid=None, guid=None, start=None):
        self.fs, self.size_mib, self.files = fs, size_mib, dict(files or {})
        self.type_guid, self.guid, self.at = type_guid, guid, start
        self.active, self.attrs = active, dict(attrs or {})
        self.tree, self.garbage, self.logical = tree, garbage, logical
        self.bitlocker = bitlocker
        self.start = None  # sectors, set by Disk


def layout(parts):
    """Sets each part's start (sectors): 1 MiB aligned, a 1 MiB gap before every logical
    partition for its extended boot record. Returns (extended start, extended sectors) or None."""
    start, ext = 2048, None
    for p in parts:
        start = p.at if getattr(p, 'at', None) is not None else start
        if p.logical:
            if ext is None:
                ext = start
            start += 2048
        else:
            assert ext is None, 'primary partitions come before the logical ones'
        p.start = start
        start += p.size_mib * 2048
    return (ext, start - ext) if ext is not None else None


SIGNATURE = 0x51570001  # the MBR signature of a disk, unless given


STICK_SIGNATURE = 0x5157005b


def mbr_identity(signature, offset):
    """A partition as a job names it besides its numbers: the disk's MBR signature, the offset."""
    return 'mbr:%08x@%d' % (signature, offset)


# GPT partition types (Windows' names)
ESP_TYPE = 'c12a7328-f81f-11d2-ba4b-00a0c93ec93b'
MSR_TYPE = 'e3c9e316-0b5c-4db8-817d-f92df00215ae'
BASIC_DATA_TYPE = 'ebd0a0a2-b9e5-4433-87c0-68b6b72699c7'
RECOVERY_TYPE = 'de94bba4-06d1-4d40-a16a-bfd50179d6ac'


class Disk:
    """With gpt_guid, a GPT disk of that disk GUID (each part's type_guid and guid), else MBR."""
    def __init__(self, workdir, parts, name='disk.img', signature=SIGNATURE, gpt_guid=None):
        self.path = os.path.join(workdir, name)
        self.gpt_guid = gpt_guid
        self.signature = signature
        self.work = workdir
        self.parts = parts
        ext = layout(parts)
        last = parts[-1]
        self.size = (last.start + last.size_mib * 2048 + 2048) * SECTOR
        with open(self.path, 'wb') as f:
            f.truncate(self.size)
        lines = []
        for p in parts:
            if p.logical and ext and not any(l.startswith('start=%d,' % ext[0]) for l in lines):
                lines.append('start=%d, size=%d, type=5\n' % ext)
            lines.append('start=%d, size=%d, type=%s%s\n' % (p.start, p.size_mib * 2048,
                                                             '7' if p.fs == 'ntfs' else 'c',
                                                             ', bootable' if p.active else ''))
        table = 'label: dos\nlabel-id: 0x%08x\n' % signature + ''.join(lines)
        if gpt_guid:
            assert ext is None, 'GPT has no logical partitions'
            table = 'label: gpt\nlabel-id: %s\n' % gpt_guid + ''.join(
                'start=%d, size=%d, type=%s%s\n' % (p.start, p.size_mib * 2048, p.type_guid or BASIC_DATA_TYPE,
                                                    ', uuid=' + p.guid if p.guid else '') for p in parts)
        run(['sfdisk', '-q', self.path], input=table.encode())
        for i, p in enumerate(parts):
            self._format(i, p)

    def _part_file(self, i):
        return os.path.join(self.work, 'part%d.img' % (i + 1))

    def _format(self, i, p):
        if p.fs is None:  # no file system: the table's zeros
            return
        pf = self._part_file(i)
        with open(pf, 'wb') as f:
            f.truncate(p.size_mib * 1024 * 1024)
        if p.bitlocker:
            import random
            data = bytearray(random.Random(p.start).randbytes(p.size_mib * 1024 * 1024))  # the same on every run
            data[3:11] = b'-FVE-FS-'
            with open(pf, 'wb') as f:
                f.write(data)
            self._put_part(i, pf)
            return
        if p.fs == 'ntfs':
            run(['mkntfs', '-F', '-Q', '-q', '-p', str(p.start), '-H', '255', '-S', '63',
                 '-L', 'P%d' % (i + 1), pf])
            for name, data in p.files.items():
                src = os.path.join(self.work, 'in.bin')
                with open(src, 'wb') as f:
                    f.write(data)
                run(['ntfscp', '-f', '-q', pf, src, name])
            if self.garbage_bytes(p):
                with open(pf, 'r+b') as f:
                    f.seek(SECTOR)
                    f.write(self.garbage_bytes(p))
        else:
            run(['mkfs.fat', '-F', '32', '-h', str(p.start), '-n', 'P%d' % (i + 1), pf])
            env = dict(os.environ, MTOOLS_SKIP_CHECK='1')
            for name, data in p.files.items():
                src = os.path.join(self.work, 'in.bin')
                with open(src, 'wb') as f:
                    f.write(data)
                run(['mcopy', '-o', '-i', pf, src, '::' + name], env=env)
                if p.attrs.get(name):
                    run(['mattrib', '-i', pf] + p.attrs[name].split() + ['::' + name], env=env)
        if p.tree:
            volume_files.write_tree(p.fs, pf, *p.tree)
        self._put_part(i, pf)

    @staticmethod
    def garbage_bytes(p):
        if not p.garbage:
            return b''
        import random
        rng = random.Random(p.start)  # the same bytes on every run
        return rng.randbytes(4 * 1024 * 1024)

    def read_tree(self, index):
        """(files, folders, attrs) of partition `index` (0-based), read from the disk image."""
        p = self.parts[index]
        pf = self._part_file(index)
        run(['dd', 'if=' + self.path, 'of=' + pf, 'bs=1M', 'skip=%d' % (p.start // 2048),
             'count=%d' % p.size_mib, 'status=none'])
        return volume_files.read_tree(p.fs, pf)

    def region_digests(self):
        """SHA-256 of each partition's bytes (by index) and, under 'outside', of every byte no
        partition holds (the MBR and its code, the gaps, the extended boot records)."""
        import hashlib
        out, outside = {}, hashlib.sha256()
        at = 0
        with open(self.path, 'rb') as f:
            for i, p in sorted(enumerate(self.parts), key=lambda e: e[1].start):
                start, end = p.start * SECTOR, (p.start + p.size_mib * 2048) * SECTOR
                outside.update(_read(f, at, start - at))
                h = hashlib.sha256()
                for piece in _pieces(f, start, end - start):
                    h.update(piece)
                out[i] = h.hexdigest()
                at = end
            f.seek(0, 2)
            for piece in _pieces(f, at, f.tell() - at):
                outside.update(piece)
        out['outside'] = outside.hexdigest()
        return out

    def _put_part(self, i, pf):
        run(['dd', 'if=' + pf, 'of=' + self.path, 'bs=1M', 'seek=%d' % (self.parts[i].start // 2048),
             'conv=notrunc,sparse', 'status=none'])

    def read_file(self, index, name):
        """Bytes of a file of partition `index` (0-based), read from the disk image."""
        p = self.parts[index]
        pf = self._part_file(index)
        run(['dd', 'if=' + self.path, 'of=' + pf, 'bs=1M', 'skip=%d' % (p.start // 2048),
             'count=%d' % p.size_mib, 'status=none'])
        if p.fs == 'ntfs':
            return run(['ntfscat', '-q', pf, name]).stdout
        env = dict(os.environ, MTOOLS_SKIP_CHECK='1')
        out = os.path.join(self.work, 'out.bin')
        run(['mcopy', '-o', '-n', '-i', pf, '::' + name, out], env=env)
        with open(out, 'rb') as f:
            return f.read()

    def install_emulator(self, data, sectors, text, drive=0x80):
        """Boot-manager stand-in as MBR code + the boot-sector file stashed at LBA 2.."""
        assert 2 + sectors <= 2048, 'stash must end before the first partition'
        emu = os.path.join(self.work, 'emu.bin')
        run(['nasm', '-f', 'bin', '-o', emu, EMU_SRC])
        with open(emu, 'rb') as f:
            code = f.read()
        assert len(code) == 440
        blob = data[:sectors * SECTOR].ljust(sectors * SECTOR, b'\0')
        hdr = b'QWEMU1' + struct.pack('<BBH6x', drive, 0, sectors) + text.encode() + b'\0'
        with open(self.path, 'r+b') as f:
            f.write(code)            # bytes 440.. (signature, table, 55AA) untouched
            f.seek(SECTOR)
            f.write(hdr.ljust(SECTOR, b'\0'))
            f.write(blob)


def usb_stick(workdir):
    """A USB stick with a one-shot set of its own, a decoy: its job names the stick's partition,
    and its image by the digest of the file there. No PC may take it."""
    import hashlib
    image = b'not an image'
    part = Part('fat32', 40, {'/Novari.ima': b'decoy image', '/decoy.gho': image})
    layout([part])
    ident = mbr_identity(STICK_SIGNATURE, part.start * SECTOR)
    part.files['/ghost.ba_'] = (
        'Ghost.exe -nousb -clone,mode=pload,src="1:1\\decoy.gho:1",dst=1:1 -sure -qwsrc=%s -qwdst=%s '
        '-qwimage=sha256:%s\r\nrestart\r\n' % (ident, ident, hashlib.sha256(image).hexdigest())).encode()
    return Disk(workdir, [part], name='stick.img', signature=STICK_SIGNATURE)


def _pieces(f, offset, size, step=1 << 22):
    f.seek(offset)
    while size > 0:
        piece = f.read(min(step, size))
        if not piece:
            return
        size -= len(piece)
        yield piece


def _read(f, offset, size):
    return b''.join(_pieces(f, offset, size))


def emulator_crash(text):
    """The guest kernel died of something no program of ours can cause: a panic that is not
    init (our /init and runner) ending. Seen rarely under software emulation, e.g. a null
    instruction pointer in the timer interrupt."""
    return 'Kernel panic - not syncing' in text and 'Attempted to kill init' not in text


def boot(disk_paths, log, timeout=120, cpu=None, usb_stick=None, serial_number=None, cut_at=None, boot_disk=0,
         actions=()):
    """Boots disk `boot_disk` (an index into disk_paths: the firmware makes it drive 0x80, the
    others follow) under qemu (software emulation), serial console to `log`.
    `serial_number` is the PC's SMBIOS system serial number (the guest reads it in sysfs). With
    `cut_at`, qemu is killed as soon as that text shows in the serial log: a power cut.
    `actions`: (text or compiled pattern, monitor command) pairs, each sent once when its text
    shows in the serial log after the one before it was sent: 'sendkey esc' (a person at the keyboard),
    'screendump FILE' (what the screen shows then).
    When the guest kernel crashes on its own (emulator_crash), the disks are put back as they
    were and the PC boots once more; the log says so.
    Returns (serial text, qemu exit status or 'cut', seconds)."""
    disks = list(disk_paths) + ([usb_stick] if usb_stick else [])
    for d in disks:
        run(['cp', '--sparse=always', d, d + '.before-boot'])
    try:
        text, rc, secs = _boot_once(disk_paths, log, timeout, cpu, usb_stick, serial_number, cut_at, boot_disk, actions)
        if emulator_crash(text):
            for d in disks:
                run(['cp', '--sparse=always', d + '.before-boot', d])
            with open(log + '.crashed', 'w') as f:
                f.write(text)
            note = 'qemu_harness: the guest kernel crashed on its own (log kept as %s.crashed); ' \
                   'the same disks booted again\n' % os.path.basename(log)
            print(note.strip(), flush=True)
            again, rc, more = _boot_once(disk_paths, log, timeout, cpu, usb_stick, serial_number, cut_at, boot_disk,
                                         actions)
            text, secs = note + again, secs + more
        return text, rc, secs
    finally:
        for d in disks:
            if os.path.exists(d + '.before-boot'):
                os.remove(d + '.before-boot')


def _boot_once(disk_paths, log, timeout, cpu, usb_stick, serial_number, cut_at, boot_disk, actions=()):
    if os.path.exists(log):
        os.remove(log)
    cmd = ['qemu-system-i386', '-machine', 'pc'] + ACCEL + ['-m', '256',
           '-display', 'none', '-monitor', 'none', '-serial', 'file:' + log, '-no-reboot']
    if cpu:
        cmd += ['-cpu', cpu]
    for i, d in enumerate(disk_paths):
        if not boot_disk:
            cmd += ['-drive', 'file=%s,format=raw,if=ide,index=%d' % (d, i)]
            continue
        # SeaBIOS gives the disk first in the boot order BIOS number 0x80, the rest after it.
        cmd += ['-drive', 'file=%s,format=raw,if=none,id=disk%d' % (d, i),
                '-device', 'ide-hd,drive=disk%d,bus=ide.%d,unit=%d%s' % (i, i // 2, i % 2,
                                                                      ',bootindex=0' if i == boot_disk else '')]
    if usb_stick:
        cmd += ['-usb', '-drive', 'file=%s,format=raw,if=none,id=stick' % usb_stick,
                '-device', 'usb-storage,drive=stick']
    if serial_number:
        cmd += ['-smbios', 'type=1,serial=' + serial_number]
    return _run_qemu(cmd, log, timeout, cut_at, actions)


def _monitor(sock, command, timeout=20):
    """Sends one command to qemu's monitor socket; a screendump is waited for (bounded)."""
    import socket
    import time
    c = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    c.settimeout(5)
    c.connect(sock)
    def until_prompt():
        # The monitor echoes as it reads; its next prompt after a line break says the command ran.
        got = b''
        while not (b'\n' in got and got.endswith(b'(qemu) ')):
            more = c.recv(4096)
            if not more:
                break
            got += more
    try:
        until_prompt()  # the monitor's banner
        c.sendall(command.encode() + b'\n')
        until_prompt()
        if command.startswith('screendump '):
            path = command.split(' ', 1)[1]
            t0 = time.monotonic()
            while time.monotonic() - t0 < timeout and not (os.path.exists(path) and os.path.getsize(path) > 0):
                time.sleep(0.1)
            # the file is written at once; one more round trip makes sure it is complete
            c.sendall(b'info status\n')
            until_prompt()
    finally:
        c.close()


def _shows(text, seen):
    """Whether the serial log holds `text`, or matches it when it is a compiled pattern."""
    if isinstance(text, str):
        return text.encode() in seen
    return text.search(seen.decode('utf-8', 'replace')) is not None


def _run_qemu(cmd, log, timeout, cut_at, actions=()):
    """Runs qemu for at most `timeout` seconds; with `cut_at`, kills it as soon as that text
    shows in the serial log; sends each of `actions` (text, monitor command) once its text
    shows. (serial text, exit status or 'cut', seconds)."""
    import time
    t0 = time.monotonic()
    actions = list(actions)
    sock = None
    if actions:
        sock = log + '.monitor'
        if os.path.exists(sock):
            os.remove(sock)
        at = cmd.index('-monitor')
        cmd = cmd[:at + 1] + ['unix:%s,server,nowait' % sock] + cmd[at + 2:]
    if cut_at is None and not actions:
        rc = subprocess.run(['timeout', str(timeout)] + cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT).returncode
    else:
        rc = 124
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            while time.monotonic() - t0 < timeout:
                try:  # the wait for qemu is the poll's pace
                    rc = proc.wait(timeout=0.2)
                    break
                except subprocess.TimeoutExpired:
                    pass
                if os.path.exists(log):
                    with open(log, 'rb') as f:
                        seen = f.read()
                    if cut_at is not None and cut_at.encode() in seen:
                        rc = 'cut'
                        break
                    while actions and _shows(actions[0][0], seen):
                        _monitor(sock, actions.pop(0)[1])
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
    secs = time.monotonic() - t0
    with open(log, 'rb') as f:
        text = f.read().decode('utf-8', 'replace')
    return text, rc, secs


OVMF = '/usr/share/OVMF'


def boot_uefi(disk_path, vars_fd, log, secure_boot=True, bus='nvme', timeout=240, serial_number=None, cut_at=None,
              actions=()):
    """Boots a GPT disk under qemu's q35 with OVMF (software emulation) and the variable store
    `vars_fd`, which keeps what the firmware and the RAM system write. With Secure Boot, the
    firmware that enforces it (SMM, secure flash). `bus`: 'nvme' or 'sata'. Every restart
    stays in the same run: it ends by a power-off (the stand-in's halt), the time-out or
    `cut_at`. Returns (serial text without CRs, exit status or 'cut', seconds)."""
    if os.path.exists(log):
        os.remove(log)
    code = 'OVMF_CODE_4M.secboot.fd' if secure_boot else 'OVMF_CODE_4M.fd'
    cmd = ['qemu-system-x86_64', '-machine', 'q35,smm=on' if secure_boot else 'q35'] + ACCEL + [
        '-m', '512', '-display', 'none', '-monitor', 'none', '-serial', 'file:' + log, '-nic', 'none',
        '-drive', 'if=pflash,format=raw,unit=0,readonly=on,file=' + os.path.join(OVMF, code),
        '-drive', 'if=pflash,format=raw,unit=1,file=' + vars_fd,
        '-drive', 'file=%s,format=raw,if=none,id=disk0' % disk_path]
    if secure_boot:
        cmd += ['-global', 'driver=cfi.pflash01,property=secure,value=on']
    cmd += ['-device', 'nvme,drive=disk0,serial=qw0001'] if bus == 'nvme' else ['-device', 'ide-hd,drive=disk0,bus=ide.0']
    if serial_number:
        cmd += ['-smbios', 'type=1,serial=' + serial_number]
    text, rc, secs = _run_qemu(cmd, log, timeout, cut_at, actions)
    return text.replace('\r', ''), rc, secs


def report(name, problems, secs, serial, tail):
    """Prints one case's outcome (with the serial log's last `tail` lines when it failed);
    True when it passed."""
    if not problems:
        print('ok   %s (%.0f s)' % (name, secs))
        return True
    print('FAIL %s (%.0f s)' % (name, secs))
    for p in problems:
        print('   ', p)
    print('    serial log (tail):')
    for line in serial.replace('\r', '').splitlines()[-tail:]:
        print('     |', line)
    return False


def emulation():
    """Which emulation qemu runs with ACCEL, as its monitor tells ('info kvm'): the text for
    the test log, and whether it is software emulation."""
    cmd = ['qemu-system-i386', '-machine', 'pc'] + ACCEL + ['-display', 'none', '-nodefaults', '-S',
                                                           '-monitor', 'stdio']
    out = subprocess.run(['timeout', '30'] + cmd, input=b'info kvm\nquit\n', stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT).stdout.decode('utf-8', 'replace')
    if 'kvm support: disabled' in out:
        return 'software emulation (TCG)', True
    if 'kvm support: enabled' in out:
        return 'KVM', False
    return 'unknown (%s)' % ' '.join(out.split())[-200:], False


def workdir():
    return tempfile.mkdtemp(prefix='qwboot-')


def cleanup(path):
    shutil.rmtree(path, ignore_errors=True)


if __name__ == '__main__':
    # `qemu_harness.py emulation`: prints which emulation the boots run with; fails unless
    # it is software emulation.
    import sys
    if sys.argv[1:] != ['emulation']:
        sys.exit('usage: qemu_harness.py emulation')
    text, software = emulation()
    print('qemu: ' + text, flush=True)
    sys.exit(0 if software else 1)
