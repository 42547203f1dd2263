#include "file_system.h"

#include <cstdint>
#include <cstdio>

namespace qw::boottime {

namespace {

uint64_t Le(const std::string& s, size_t at, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

}  // namespace

FileSystemKind DetectFileSystem(const std::string& s) {
    FileSystemKind k;
    if (s.size() < 512) return k;
    // Checked before the 55 AA mark: a volume that says it is encrypted is left alone
    // whatever the rest of its sector holds.
    if (s.compare(3, 8, "-FVE-FS-") == 0) {
        k.bitlocker = true;
        return k;
    }
    if (static_cast<uint8_t>(s[510]) != 0x55 || static_cast<uint8_t>(s[511]) != 0xAA) return k;
    char t[40];
    if (s.compare(3, 8, "NTFS    ") == 0) {
        k.fileSystem = "ntfs";
        std::snprintf(t, sizeof t, "%016llx", static_cast<unsigned long long>(Le(s, 0x48, 8)));
        k.uuid = t;
        return k;
    }
    size_t idAt = 0;
    if (s.compare(82, 5, "FAT32") == 0)
        idAt = 67;
    else if (s.compare(54, 5, "FAT12") == 0 || s.compare(54, 5, "FAT16") == 0)
        idAt = 39;
    if (!idAt) return k;
    k.fileSystem = "vfat";
    const uint32_t id = static_cast<uint32_t>(Le(s, idAt, 4));
    std::snprintf(t, sizeof t, "%04x-%04x", id >> 16, id & 0xFFFF);
    k.uuid = t;
    return k;
}

}  // namespace qw::boottime
