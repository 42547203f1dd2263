#!/usr/bin/env python3
"""Prints the access list a file carries in a Wine prefix, as the Wine server the tests run
keeps it (the whole security descriptor in the extended attribute user.wine.sd, see
scripts/wineserver-sd.patch): "protected" or "inheriting", the owner, then one
"allow|deny SID MASK" per entry. Prints "no descriptor" when the file carries none.
Usage: wine-sd.py FILE
"""
import os
import struct
import sys

SE_DACL_PRESENT = 0x0004
SE_DACL_PROTECTED = 0x1000
ACE_TYPES = {0: "allow", 1: "deny"}
INHERITED_ACE = 0x10


def sid_text(data, at):
    revision, count = data[at], data[at + 1]
    authority = int.from_bytes(data[at + 2:at + 8], "big")
    subs = struct.unpack_from("<%dI" % count, data, at + 8)
    return "-".join(["S", str(revision), str(authority)] + [str(s) for s in subs])


def describe(data):
    # Wine's struct security_descriptor: control, then the lengths of the four parts.
    control, owner_len, group_len, sacl_len, dacl_len = struct.unpack_from("<IIIII", data, 0)
    at = 20
    owner = sid_text(data, at) if owner_len else "-"
    lines = ["%s owner %s" % ("protected" if control & SE_DACL_PROTECTED else "inheriting", owner)]
    if not control & SE_DACL_PRESENT or not dacl_len:
        return lines + ["no list"]
    acl = at + owner_len + group_len + sacl_len
    count = struct.unpack_from("<H", data, acl + 4)[0]
    ace = acl + 8
    for _ in range(count):
        kind, flags, size, mask = struct.unpack_from("<BBHI", data, ace)
        lines.append("%s %s 0x%x%s" % (ACE_TYPES.get(kind, "type%d" % kind), sid_text(data, ace + 8), mask,
                                       " inherited" if flags & INHERITED_ACE else ""))
        ace += size
    return lines


def main():
    try:
        data = os.getxattr(sys.argv[1], "user.wine.sd")
    except OSError:
        print("no descriptor")
        return
    print("\n".join(describe(data)))


if __name__ == "__main__":
    main()
