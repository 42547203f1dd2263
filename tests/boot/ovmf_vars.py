#!/usr/bin/env python3
"""A small editor of OVMF's variable store file (edk2's authenticated variable store), for
tests that prepare a PC's firmware variables before it starts and read them back after.

The file starts with a firmware volume (header signature "_FVH" at byte 40, its length at
byte 32, its header length at byte 48), whose data begins with the variable store header:
the authenticated-variable GUID, the store's size, format 0x5A, state 0xFE. Variables follow,
each 4-byte aligned: a 60-byte header (start 0x55AA, state, attributes, monotonic count,
time, public key index, name size, data size, vendor GUID), the UTF-16 name with its NUL,
the data. State 0x3F is a live variable; a replaced or deleted one gets bit 1 cleared
(0x3D), as the firmware does, and the new copy goes after the last one.

Also the bytes of the boot variables (Boot####, BootOrder, BootNext), in the same format as
src/bootjob/efi_load_option.cpp writes them.

usage: ovmf_vars.py list VARS_FILE       (name, GUID, attributes, data size of each live variable)
       ovmf_vars.py selftest
"""
import struct
import sys
import uuid

GLOBAL = '8be4df61-93ca-11d2-aa0d-00e098032b8c'
AUTH_STORE_GUID = uuid.UUID('aaf32c78-947b-439a-a180-2e144ec37792')
NV_BS_RT = 7
HEADER = struct.Struct('<HBBIQ16sIII16s')  # 60 bytes
assert HEADER.size == 60
START_ID = 0x55AA
VAR_ADDED = 0x3F
VAR_IN_DELETED_TRANSITION = 0xFE
VAR_DELETED = 0xFD


def _align4(n):
    return (n + 3) & ~3


class VarStore:
    """The variables of one store file; save() writes the bytes back."""

    def __init__(self, path):
        self.path = path
        with open(path, 'rb') as f:
            self.data = bytearray(f.read())
        d = self.data
        if d[40:44] != b'_FVH':
            raise ValueError('%s: no firmware volume header' % path)
        fv_length, = struct.unpack_from('<Q', d, 32)
        hdr_len, = struct.unpack_from('<H', d, 48)
        if uuid.UUID(bytes_le=bytes(d[hdr_len:hdr_len + 16])) != AUTH_STORE_GUID:
            raise ValueError('%s: not an authenticated variable store' % path)
        size, fmt, state = struct.unpack_from('<IBB', d, hdr_len + 16)
        if fmt != 0x5A or state != 0xFE or hdr_len + size > fv_length:
            raise ValueError('%s: variable store not formatted or not healthy' % path)
        self.first = _align4(hdr_len + 28)
        self.end = hdr_len + size

    def _walk(self):
        """(offset, state, attributes, name, guid text, data) of every variable header, live or not;
        the offset where free space starts is the last yield's `next`."""
        at = self.first
        while at + HEADER.size <= self.end:
            start, state, _, attrs, _, _, _, name_size, data_size, guid = HEADER.unpack_from(self.data, at)
            if start != START_ID:
                break
            name_at = at + HEADER.size
            name = bytes(self.data[name_at:name_at + name_size]).decode('utf-16-le').rstrip('\0')
            data = bytes(self.data[name_at + name_size:name_at + name_size + data_size])
            yield at, state, attrs, name, str(uuid.UUID(bytes_le=bytes(guid))), data
            at = _align4(name_at + name_size + data_size)
        self._free = at

    def free_offset(self):
        for _ in self._walk():
            pass
        return self._free

    def variables(self):
        """{(name, guid): (attributes, data)} of the live variables."""
        out, transition = {}, {}
        for _, state, attrs, name, guid, data in self._walk():
            if state == VAR_ADDED:
                out[(name, guid)] = (attrs, data)
            elif state == VAR_ADDED & VAR_IN_DELETED_TRANSITION:
                transition[(name, guid)] = (attrs, data)
        # A copy caught between its replacement's write and its own deletion counts when it is the only one.
        for k, v in transition.items():
            out.setdefault(k, v)
        return out

    def get(self, name, guid=GLOBAL):
        v = self.variables().get((name, guid))
        return v[1] if v else None

    def _mark_deleted(self, name, guid):
        for at, state, _, n, g, _ in list(self._walk()):
            if n == name and g == guid and state in (VAR_ADDED, VAR_ADDED & VAR_IN_DELETED_TRANSITION):
                self.data[at + 2] = state & VAR_DELETED

    def set(self, name, data, guid=GLOBAL, attributes=NV_BS_RT):
        """Adds or replaces a variable (not a time-authenticated one: no time, no key)."""
        encoded = (name + '\0').encode('utf-16-le')
        record = HEADER.pack(START_ID, VAR_ADDED, 0, attributes, 0, bytes(16), 0, len(encoded), len(data),
                             uuid.UUID(guid).bytes_le) + encoded + data
        at = self.free_offset()
        if at + len(record) > self.end:
            raise ValueError('variable store full')
        self._mark_deleted(name, guid)
        self.data[at:at + len(record)] = record

    def delete(self, name, guid=GLOBAL):
        self._mark_deleted(name, guid)

    def save(self, path=None):
        with open(path or self.path, 'wb') as f:
            f.write(self.data)


def _utf16z(text):
    return (text + '\0').encode('utf-16-le')


def load_option(description, part_number, start_lba, size_lba, part_guid, file_path, attributes=1):
    """An EFI_LOAD_OPTION: HD(n,GPT,<guid>,start,size)/<file path>, no optional data."""
    hd = struct.pack('<BBHIQQ16sBB', 4, 1, 42, part_number, start_lba, size_lba, uuid.UUID(part_guid).bytes_le, 2, 2)
    path = _utf16z(file_path)
    dp = hd + struct.pack('<BBH', 4, 4, 4 + len(path)) + path + b'\x7f\xff\x04\x00'
    return struct.pack('<IH', attributes, len(dp)) + _utf16z(description) + dp


def parse_load_option(data):
    """(attributes, description, partition GUID or None, file path or None) of an EFI_LOAD_OPTION."""
    attrs, dp_len = struct.unpack_from('<IH', data, 0)
    end = 6
    while data[end:end + 2] != b'\0\0':
        end += 2
    description = data[6:end].decode('utf-16-le')
    at, stop = end + 2, end + 2 + dp_len
    guid = path = None
    while at + 4 <= stop:
        t, sub, length = struct.unpack_from('<BBH', data, at)
        if t == 0x7F or length < 4:
            break
        if (t, sub) == (4, 1) and data[at + 41] == 2:
            guid = str(uuid.UUID(bytes_le=bytes(data[at + 24:at + 40])))
        elif (t, sub) == (4, 4) and path is None:
            path = data[at + 4:at + length].decode('utf-16-le').rstrip('\0')
        at += length
    return attrs, description, guid, path


def uint16s(values):
    return b''.join(struct.pack('<H', v) for v in values)


def parse_uint16s(data):
    return [v for (v,) in struct.iter_unpack('<H', data)]


def _selftest():
    """Round trips on a copy of OVMF's Secure Boot store: the keys stay, boot variables added,
    replaced and deleted read back as written, and a store read again from the file agrees."""
    import os
    import shutil
    import tempfile
    work = tempfile.mkdtemp(prefix='qwvars-')
    try:
        path = os.path.join(work, 'vars.fd')
        shutil.copy('/usr/share/OVMF/OVMF_VARS_4M.ms.fd', path)
        s = VarStore(path)
        before = s.variables()
        assert ('db', 'd719b2cb-3d3a-4596-a3bc-dad00e67656f') in before, 'no db in the Secure Boot store'
        guid = '0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0'
        opt = load_option('青苇一键重装系统', 1, 2048, 204800, guid, '\\EFI\\qingwei\\once\\shimx64.efi')
        assert parse_load_option(opt) == (1, '青苇一键重装系统', guid, '\\EFI\\qingwei\\once\\shimx64.efi')
        s.delete('Boot0002')
        s.set('Boot0001', opt)  # replaced: one live copy
        s.set('BootOrder', uint16s([0]))
        s.set('BootNext', uint16s([1]))
        s.set('BootOrder', uint16s([0, 1]))
        s.delete('BootNext')
        s.save()
        again = VarStore(path).variables()
        changed = {k for k in set(before) | set(again) if before.get(k) != again.get(k)}
        assert changed == {('Boot0001', GLOBAL), ('Boot0002', GLOBAL), ('BootOrder', GLOBAL)}, changed
        assert again[('Boot0001', GLOBAL)] == (NV_BS_RT, opt)
        assert parse_uint16s(again[('BootOrder', GLOBAL)][1]) == [0, 1]
        assert ('BootNext', GLOBAL) not in again and ('Boot0002', GLOBAL) not in again
        print('ovmf_vars selftest: ok (%d variables, %d bytes free)' % (len(again), s.end - s.free_offset()))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    if sys.argv[1:2] == ['selftest']:
        _selftest()
    elif sys.argv[1:2] == ['list'] and len(sys.argv) == 3:
        for (name, guid), (attrs, data) in sorted(VarStore(sys.argv[2]).variables().items()):
            print('%-20s %s attrs=0x%x %d bytes' % (name, guid, attrs, len(data)))
    else:
        sys.exit(__doc__)
