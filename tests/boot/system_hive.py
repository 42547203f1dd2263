#!/usr/bin/env python3
"""A minimal Windows SYSTEM registry hive whose MountedDevices give drive letters to MBR
partitions (disk signature + partition offset in bytes) or GPT partitions ("DMIO:ID:" + the
partition GUID's bytes), as the boot-time runner reads it
from Windows\\System32\\config\\SYSTEM: the base block, one bin, cells appended in order."""
import struct


class _Hive:
    def __init__(self):
        self.bin = bytearray(b'hbin' + bytes(28))

    def cell(self, data):
        data = bytes(data)
        while (len(data) + 4) % 8:
            data += b'\0'
        at = len(self.bin)
        self.bin += struct.pack('<i', -(len(data) + 4)) + data
        return at

    def key(self, name, subkeys, subkey_list, values, value_list):
        nk = bytearray(0x4C)
        nk[0:4] = b'nk' + struct.pack('<H', 0x20)
        struct.pack_into('<I', nk, 0x14, subkeys)
        struct.pack_into('<I', nk, 0x1C, subkey_list)
        struct.pack_into('<I', nk, 0x24, values)
        struct.pack_into('<I', nk, 0x28, value_list)
        struct.pack_into('<H', nk, 0x48, len(name))
        return self.cell(nk + name.encode('ascii'))

    def value(self, name, data, kind=3):
        raw = name.encode('utf-16-le')
        vk = bytearray(0x14)
        vk[0:4] = b'vk' + struct.pack('<H', len(raw))
        struct.pack_into('<I', vk, 4, len(data))
        struct.pack_into('<I', vk, 8, self.cell(data))
        struct.pack_into('<I', vk, 0x0C, kind)
        return self.cell(vk + raw)

    def finish(self, root):
        base = bytearray(4096)
        base[0:4] = b'regf'
        struct.pack_into('<I', base, 0x24, root)
        while len(self.bin) % 4096:
            self.bin += b'\0'
        struct.pack_into('<I', self.bin, 8, len(self.bin))
        return bytes(base + self.bin)


def system_hive(signature, letters):
    """letters: {'C': partition offset in bytes} on the disk with this MBR signature, or
    {'C': (signature, offset)} for a partition of another disk."""
    return _mounted_devices({l: struct.pack('<IQ', *(at if isinstance(at, tuple) else (signature, at)))
                             for l, at in letters.items()})


def system_hive_gpt(letters):
    """letters: {'C': the GPT partition GUID's text}."""
    import uuid
    return _mounted_devices({l: b'DMIO:ID:' + uuid.UUID(g).bytes_le for l, g in letters.items()})


def _mounted_devices(data):
    h = _Hive()
    values = [h.value('\\DosDevices\\%s:' % l, d) for l, d in sorted(data.items())]
    value_list = h.cell(b''.join(struct.pack('<I', v) for v in values))
    mounted = h.key('MountedDevices', 0, 0xFFFFFFFF, len(values), value_list)
    control = h.key('ControlSet001', 0, 0xFFFFFFFF, 0, 0xFFFFFFFF)
    sub = h.cell(b'lh' + struct.pack('<H', 2) + struct.pack('<I', control) + b'hash' +
                 struct.pack('<I', mounted) + b'hash')
    return h.finish(h.key('ROOT', 2, sub, 0, 0xFFFFFFFF))
