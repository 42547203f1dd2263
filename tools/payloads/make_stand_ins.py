#!/usr/bin/env python3
"""Writes the project's own boot payload stand-ins into a payload folder.

The folder is laid out as <TYPE>/<NAME> with upper-case keys, and an empty file
STAND-INS marks it as stand-ins (docs/payload-stand-ins.md). The two tool payloads are
text stand-ins for the simulated PC unless built stand-in programs are given with
--tool TYPE/NAME=FILE (the Windows build does that for Wine runs).
"""
import argparse
import pathlib
import shutil
import sys


def loader_menu(image):
    return [
        "menu-timeout: 0",
        f"menu: find --set-root --ignore-floppies --ignore-cd /{image}",
        f"menu: map --mem /{image} (fd0)",
        "menu: map --hook",
        f"menu: chainloader --load-length=512 /{image}",
        "menu: rootnoverify (fd0)",
    ]


# Payload key -> (role, lines after the header).
STAND_INS = {
    "NT5/IMA": ("one-shot RAM-disk image, written as Novari.ima", ["qingwei-ramdisk: one-shot"]),
    "PLD/IMA": ("restore-entry RAM-disk image, written as RV.ima", ["qingwei-ramdisk: restore-entry"]),
    "NT5/LDR": ("one-shot boot loader, written as nvldr", loader_menu("Novari.ima")),
    "PLD/LDR": ("restore-entry boot loader, written as rvldr", loader_menu("RV.ima")),
    "NT6/MBR": ("one-shot boot-sector file, written as nvldr.mbr", ["bootsector-loads: NVLDR"]),
    "PLD/MBR": ("restore-entry boot-sector file, written as rvldr.mbr", ["bootsector-loads: RVLDR"]),
    "NT6/EDI": ("boot configuration editor, written as BCDEdit.exe", ["tool: bcdedit"]),
    "MBR/MB": ("MBR tool, written as DSPT.EXE", ["tool: dspt"]),
    # The UEFI sets' files, written into \EFI\qingwei\once and \EFI\qingwei\rv on the ESP.
    "EFI/SHIM": ("UEFI shim, written as shimx64.efi", ["uefi-set-file: shimx64.efi"]),
    "EFI/GRUB": ("UEFI GRUB, written as grubx64.efi", ["uefi-set-file: grubx64.efi"]),
    "EFI/KERN": ("Linux kernel, written as vmlinuz", ["uefi-set-file: vmlinuz"]),
    "EFI/INRD": ("initramfs, written as initrd.xz", ["uefi-set-file: initrd.xz"]),
    "EFI/OCFG": ("one-shot grub.cfg", ["uefi-set-file: grub.cfg", "grub-cfg-set: one-shot"]),
    "EFI/RCFG": ("restore-entry grub.cfg", ["uefi-set-file: grub.cfg", "grub-cfg-set: restore-entry"]),
}


def text_stand_in(key, role, lines):
    header = f"QINGWEI STAND-IN PAYLOAD {key} - NOT A REAL BOOT FILE"
    return "\r\n".join([header, f"role: {role}", *lines]) + "\r\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True, type=pathlib.Path, help="payload folder to fill")
    parser.add_argument("--tool", action="append", default=[], metavar="TYPE/NAME=FILE",
                        help="use this built program as the payload TYPE/NAME")
    args = parser.parse_args()

    programs = {}
    for tool in args.tool:
        key, sep, file = tool.partition("=")
        if not sep or key.upper() not in ("NT6/EDI", "MBR/MB"):
            sys.exit(f"make_stand_ins: --tool takes NT6/EDI=FILE or MBR/MB=FILE, not {tool!r}")
        programs[key.upper()] = pathlib.Path(file)

    for key, (role, lines) in STAND_INS.items():
        target = args.out.joinpath(*key.split("/"))
        target.parent.mkdir(parents=True, exist_ok=True)
        if key in programs:
            shutil.copyfile(programs[key], target)
        else:
            target.write_bytes(text_stand_in(key, role, lines).encode("ascii"))
    (args.out / "STAND-INS").write_bytes(b"")


if __name__ == "__main__":
    main()
