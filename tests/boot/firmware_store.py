#!/usr/bin/env python3
"""A simulated PC's firmware variables into OVMF's variable store before a boot, and the
store's variables back out in the same form after it, for comparison.

The form is the one `qwsim firmware --json` prints: a list of {"name", "guid", "attributes",
"bytes" (hex)}. The base store is OVMF's own (with Microsoft's keys when Secure Boot is on);
its boot entries go, the simulated PC's take their place. SecureBoot (which the firmware
makes at every start from its keys) and db (authenticated, written only by the firmware's
setup) are the base store's: the simulated PC's stand for them and are not written. Volatile
variables (BootCurrent: no non-volatile attribute bit) live only while the firmware runs.
"""
import os
import shutil

import ovmf_vars as v

OVMF = '/usr/share/OVMF'
DB_GUID = 'd719b2cb-3d3a-4596-a3bc-dad00e67656f'
FIRMWARE_OWN = {('SecureBoot', v.GLOBAL), ('db', DB_GUID)}


NON_VOLATILE = 1


def _key(var):
    return var['name'], var['guid'].lower()


def _kept(var):
    """A variable a store holds from one start to the next."""
    return _key(var) not in FIRMWARE_OWN and var['attributes'] & NON_VOLATILE


def write_store(path, variables, secure_boot):
    """The store file `path`: OVMF's base store without its boot entries, then `variables`."""
    shutil.copy(os.path.join(OVMF, 'OVMF_VARS_4M.ms.fd' if secure_boot else 'OVMF_VARS_4M.fd'), path)
    s = v.VarStore(path)
    for name, guid in list(s.variables()):
        if guid == v.GLOBAL and (name.startswith('Boot') or name.startswith('Key')):
            s.delete(name)
    for var in variables:
        if not _kept(var):
            continue
        s.set(var['name'], bytes.fromhex(var['bytes']), guid=var['guid'].lower(), attributes=var['attributes'])
    s.save()


def read_store(path):
    """Every live variable of the store, in the simulated PC's form."""
    return [{'name': name, 'guid': guid, 'attributes': attrs, 'bytes': data.hex()}
            for (name, guid), (attrs, data) in sorted(v.VarStore(path).variables().items())]


def set_variable(path, name, data, guid=v.GLOBAL):
    s = v.VarStore(path)
    s.set(name, data, guid=guid)
    s.save()


def _firmware_entry(var):
    """True for a Boot#### the firmware made for a device or a built-in application: it names
    no file on a GPT partition, as every entry of Windows' and ours does."""
    if var['guid'] != v.GLOBAL or not (len(var['name']) == 8 and var['name'].startswith('Boot')):
        return False
    try:
        int(var['name'][4:], 16)
        _, _, guid, path = v.parse_load_option(bytes.fromhex(var['bytes']))
    except (ValueError, IndexError):
        return False
    return guid is None or path is None


def comparable(variables, firmware_entries=()):
    """{(name, guid): (attributes, hex)} without the firmware's own variables and with the
    firmware's own entries' numbers left out of BootOrder."""
    out = {}
    for var in variables:
        if not _kept(var) or var['name'] in firmware_entries and var['guid'] == v.GLOBAL:
            continue
        data = var['bytes']
        if _key(var) == ('BootOrder', v.GLOBAL):
            data = v.uint16s([n for n in v.parse_uint16s(bytes.fromhex(data))
                              if 'Boot%04X' % n not in firmware_entries]).hex()
        out[_key(var)] = (var['attributes'], data)
    return out


def describe(key, value):
    (name, guid), (attrs, data) = key, value
    text = data
    raw = bytes.fromhex(data)
    if guid == v.GLOBAL and name in ('BootOrder', 'BootNext', 'BootCurrent'):
        text = ','.join('%04X' % n for n in v.parse_uint16s(raw))
    elif guid == v.GLOBAL and name.startswith('Boot'):
        try:
            text = '%r' % (v.parse_load_option(raw),)
        except (ValueError, IndexError):
            pass
    return '%s attributes %#x: %s' % (name, attrs, text)


def differences(simulated, stored):
    """What the store holds otherwise than the simulated PC, for the variables the simulated PC
    has (and any boot variable the store has that is not the firmware's own)."""
    own = {var['name'] for var in stored if _firmware_entry(var)}
    sim, real = comparable(simulated), comparable(stored, own)
    problems = []
    for k in sorted(set(sim) | set(real)):
        if sim.get(k) == real.get(k):
            continue
        if k not in real:
            problems.append('only the simulated PC has ' + describe(k, sim[k]))
        elif k not in sim:
            # the store's other variables (Lang, Timeout, MTC, shim's SbatLevel, ...) are the firmware's
            if k[1] == v.GLOBAL and k[0].startswith('Boot') and k[0] != 'BootCurrent':
                problems.append('only the booted PC has ' + describe(k, real[k]))
        else:
            problems.append('simulated %s, booted %s' % (describe(k, sim[k]), describe(k, real[k])))
    return problems


def _selftest():
    import tempfile
    work = tempfile.mkdtemp(prefix='qwstore-')
    try:
        path = os.path.join(work, 'vars.fd')
        ours = v.load_option('青苇一键重装系统', 1, 2048, 204800, '51570000-0000-4000-8000-0000000000e5',
                             '\\EFI\\qingwei\\once\\shimx64.efi')
        sim = [{'name': 'Boot0003', 'guid': v.GLOBAL, 'attributes': 7, 'bytes': ours.hex()},
               {'name': 'BootNext', 'guid': v.GLOBAL, 'attributes': 7, 'bytes': v.uint16s([3]).hex()},
               {'name': 'BootOrder', 'guid': v.GLOBAL, 'attributes': 7, 'bytes': v.uint16s([3]).hex()},
               {'name': 'SecureBoot', 'guid': v.GLOBAL, 'attributes': 6, 'bytes': '01'},
               {'name': 'BootCurrent', 'guid': v.GLOBAL, 'attributes': 6, 'bytes': '0000'}]
        write_store(path, sim, True)
        back = read_store(path)
        assert not differences(sim, back), differences(sim, back)
        assert any(_key(x) == ('db', DB_GUID) for x in back), 'the base store\'s keys went'
        assert not any(x['name'] == 'BootCurrent' for x in back), 'a volatile variable was written'
        # a device entry of the firmware's own, in BootOrder: not a difference
        acpi = bytes.fromhex('02010c00d041030a00000000') + b'\x7f\xff\x04\x00'
        device = (1).to_bytes(4, 'little') + len(acpi).to_bytes(2, 'little') + 'UEFI Disk\0'.encode('utf-16-le') + acpi
        set_variable(path, 'Boot0001', device)
        set_variable(path, 'BootOrder', v.uint16s([3, 1]))
        assert not differences(sim, read_store(path)), differences(sim, read_store(path))
        set_variable(path, 'BootNext', v.uint16s([1]))
        assert differences(sim, read_store(path)) == ['simulated BootNext attributes 0x7: 0003, '
                                                      'booted BootNext attributes 0x7: 0001']
        print('firmware_store selftest: ok')
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    _selftest()
