#!/usr/bin/env python3
"""Boots the MBR code in qemu from disk images laid out by sfdisk.

Each case makes a 16 MiB image with two partitions, puts the MBR code into sector 0
with qw_mbr_splice (the MBR tool's core) and the test boot sector (test_vbr.asm, tagged
P1/P2) into the partitions' first sectors, and boots it with serial output to a file.
The test boot sector reports on COM1 "VBR <tag> DL=<dl> SI=<si> LBA=<start LBA from DS:SI>"
and ends qemu through isa-debug-exit. When the MBR code stops with a message instead,
the message is read from the VGA text buffer (monitor command pmemsave).

The default case runs with qemu's own BIOS geometry, which does not match the CHS
values sfdisk writes, so only a read by LBA (INT 13h extensions) finds the right sector;
the CHS case assembles the code with QW_FORCE_CHS and gives the BIOS the table's
geometry (255 heads, 63 sectors); without that geometry the same code fails to load.
"""
import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

SECTOR = 512
IMAGE_SECTORS = 32768
PARTS = [(2048, 8192), (12288, 8192)]  # (start, size) of partitions 1 and 2
TABLE = 446
TIMEOUT = 30  # seconds one boot may take


def sh(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw)


def assemble(src, out, *defines):
    sh("nasm", "-f", "bin", *[f"-D{d}" for d in defines], "-o", out, src)
    return out


class Boot:
    """One qemu run: serial text, and the screen text once the run has settled."""

    def __init__(self, work, image, chs_geometry):
        self.serial = os.path.join(work, "serial.log")
        self.monitor = os.path.join(work, "monitor.sock")
        self.vga = os.path.join(work, "vga.bin")
        for path in (self.serial, self.vga):
            if os.path.exists(path):
                os.remove(path)
        disk = "ide-hd,drive=d0" + (",lcyls=2,lheads=255,lsecs=63" if chs_geometry else "")
        # Software emulation named, as in qemu_harness.py: qemu never picks KVM by itself.
        self.qemu = subprocess.Popen(
            ["timeout", str(TIMEOUT), "qemu-system-i386", "-accel", "tcg", "-m", "32", "-display", "none", "-no-reboot",
             "-drive", f"file={image},format=raw,if=none,id=d0", "-device", disk,
             "-serial", f"file:{self.serial}", "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
             "-monitor", f"unix:{self.monitor},server,nowait"],
            cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def serial_text(self):
        try:
            with open(self.serial, "rb") as f:
                return f.read().decode("ascii", "replace")
        except FileNotFoundError:
            return ""

    def screen_text(self):
        """The 80x25 text screen, or '' when the monitor is not reachable."""
        try:
            if os.path.exists(self.vga):
                os.remove(self.vga)
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(5)
                s.connect(self.monitor)
                # A relative name: the monitor would read "4000 /path" as a division.
                s.sendall(f"pmemsave 0xb8000 4000 {os.path.basename(self.vga)}\n".encode())
                # The second prompt follows the command's completion.
                reply = b""
                while reply.count(b"(qemu)") < 2:
                    chunk = s.recv(4096)
                    if not chunk:
                        return ""
                    reply += chunk
            with open(self.vga, "rb") as f:
                return f.read()[0::2].decode("ascii", "replace")
        except OSError:
            return ""

    def wait(self, message=None):
        """Waits for qemu's end (VBR ran) or for `message` on the screen. Returns
        (serial text, screen text, qemu still running)."""
        deadline = time.monotonic() + TIMEOUT
        screen = ""
        while time.monotonic() < deadline and self.qemu.poll() is None:
            if message and os.path.exists(self.monitor):
                screen = self.screen_text()
                if message in screen:
                    break
            time.sleep(0.1)
        running = self.qemu.poll() is None
        if running:
            self.qemu.terminate()
        self.qemu.wait()
        return self.serial_text(), screen, running


def make_image(work, flags, vbrs, splice, code):
    image = os.path.join(work, "disk.img")
    with open(image, "wb") as f:
        f.truncate(IMAGE_SECTORS * SECTOR)
    lines = ["label: dos", "label-id: 0x51574D42"]
    for (start, size), flag in zip(PARTS, flags):
        lines.append(f"start={start}, size={size}, type=7" + (", bootable" if flag == 0x80 else ""))
    sh("sfdisk", "-q", image, input="\n".join(lines).encode() + b"\n")
    with open(image, "r+b") as f:
        for n, ((start, _), flag) in enumerate(zip(PARTS, flags)):
            f.seek(TABLE + n * 16)  # flags sfdisk cannot write (invalid ones)
            f.write(bytes([flag]))
        for (start, _), vbr in zip(PARTS, vbrs):
            with open(vbr, "rb") as v:
                f.seek(start * SECTOR)
                f.write(v.read())
        f.seek(0)
        before = f.read(SECTOR)
    sh(splice, image, code)
    with open(image, "rb") as f:
        after = f.read(SECTOR)
    with open(code, "rb") as c:
        spliced = after[:440] == c.read()
    return image, spliced and after[440:] == before[440:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--code", required=True, help="the assembled MBR code (440 bytes)")
    ap.add_argument("--splice", required=True, help="qw_mbr_splice")
    ap.add_argument("--asm", required=True, help="mbr.asm, for the CHS-only variant")
    ap.add_argument("--vbr", required=True, help="test_vbr.asm")
    args = ap.parse_args()

    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="qw-mbr-") as work:
        vbr = {tag: assemble(args.vbr, os.path.join(work, f"vbr_{tag}.bin"), f'TAG="{tag}"')
               for tag in ("P1", "P2")}
        no_sig = os.path.join(work, "vbr_nosig.bin")
        with open(vbr["P2"], "rb") as f:
            data = bytearray(f.read())
        data[510:512] = b"\0\0"
        with open(no_sig, "wb") as f:
            f.write(data)
        chs_code = assemble(args.asm, os.path.join(work, "mbr_chs.bin"), "QW_FORCE_CHS")

        def vbr_line(tag, entry):
            start = PARTS[entry][0]
            return f"VBR {tag} DL=80 SI={0x600 + TABLE + 16 * entry:04X} LBA={start:08X}"

        # name, partition flags, boot sectors, code, BIOS given the table's CHS geometry,
        # expected VBR line or expected screen message
        cases = [
            ("second partition active, read by LBA", (0, 0x80), (vbr["P1"], vbr["P2"]), args.code, False,
             vbr_line("P2", 1), None),
            ("first partition active, read by LBA", (0x80, 0), (vbr["P1"], vbr["P2"]), args.code, False,
             vbr_line("P1", 0), None),
            ("second partition active, read by CHS", (0, 0x80), (vbr["P1"], vbr["P2"]), chs_code, True,
             vbr_line("P2", 1), None),
            # Guards the LBA cases: with qemu's own geometry a CHS read misses the sector.
            ("CHS-only code without the table's geometry", (0, 0x80), (vbr["P1"], vbr["P2"]), chs_code, False,
             None, "Error loading operating system"),
            ("no active partition", (0, 0), (vbr["P1"], vbr["P2"]), args.code, False,
             None, "Missing operating system"),
            ("two active partitions", (0x80, 0x80), (vbr["P1"], vbr["P2"]), args.code, False,
             None, "Invalid partition table"),
            ("invalid boot flag", (0, 0x01), (vbr["P1"], vbr["P2"]), args.code, False,
             None, "Invalid partition table"),
            ("active boot sector without 0x55AA", (0, 0x80), (vbr["P1"], no_sig), args.code, False,
             None, "Missing operating system"),
        ]
        for name, flags, vbrs, code, chs, line, message in cases:
            problems = []
            image, kept = make_image(work, flags, vbrs, args.splice, code)
            if not kept:
                problems.append("sector 0 after the splice is not code + the old bytes 440-511")
            serial, screen, running = Boot(work, image, chs).wait(message)
            if line is not None:
                if line not in serial:
                    problems.append(f"serial output {serial!r}, expected {line!r}")
                if running:
                    problems.append("qemu did not end")
            else:
                if message not in screen:
                    problems.append(f"screen does not show {message!r}: {screen.strip()!r}")
                if "VBR" in serial:
                    problems.append(f"a boot sector ran: {serial!r}")
            if problems:
                failed += 1
                print(f"FAIL: {name}")
                for p in problems:
                    print(f"  {p}")
            else:
                passed += 1
                print(f"PASS: {name}")
    print(f"{passed} passed, {failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
