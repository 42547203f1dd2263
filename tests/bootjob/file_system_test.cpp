// What the runner reads from a partition's first sector: NTFS, FAT, BitLocker, or nothing it
// mounts.
#include "file_system.h"

#include <gtest/gtest.h>

namespace qw::boottime {
namespace {

std::string Sector(const std::string& at3, size_t nameAt = 3, bool mark = true, char fill = '\0') {
    std::string s(512, fill);
    s.replace(nameAt, at3.size(), at3);
    if (mark) {
        s[510] = '\x55';
        s[511] = '\xAA';
    } else {
        s[510] = s[511] = '\x12';
    }
    return s;
}

// Bytes that look like nothing: what an encrypted volume's sector holds besides its signature.
std::string Noise() {
    std::string s(512, '\0');
    uint32_t x = 2463534242u;
    for (auto& c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

TEST(FileSystemKindTest, FromTheFirstSector) {
    std::string fve = Noise();
    fve.replace(3, 8, "-FVE-FS-");
    std::string ntfs = Sector("NTFS    ");
    ntfs[0x48] = '\x21';
    ntfs[0x49] = '\x43';
    std::string fat32 = Sector("FAT32   ", 82);
    fat32[67] = '\x78', fat32[68] = '\x56', fat32[69] = '\x34', fat32[70] = '\x12';
    struct Case {
        const char* name;
        std::string sector;
        std::string fileSystem, uuid;
        bool bitlocker;
    } cases[] = {
        {"NTFS", ntfs, "ntfs", "0000000000004321", false},
        {"NTFS without the 55 AA mark", Sector("NTFS    ", 3, false), "", "", false},
        {"FAT32", fat32, "vfat", "1234-5678", false},
        {"FAT16", Sector("FAT16   ", 54), "vfat", "0000-0000", false},
        {"BitLocker, the rest noise", fve, "", "", true},
        {"BitLocker with the mark", Sector("-FVE-FS-"), "", "", true},
        {"BitLocker without the mark", Sector("-FVE-FS-", 3, false, '\xff'), "", "", true},
        {"the signature elsewhere", Sector("-FVE-FS-", 4), "", "", false},
        {"a signature cut short", Sector("-FVE-FS "), "", "", false},
        {"noise", Noise(), "", "", false},
        {"a short read", fve.substr(0, 100), "", "", false},
    };
    for (const auto& c : cases) {
        const FileSystemKind k = DetectFileSystem(c.sector);
        EXPECT_EQ(k.fileSystem, c.fileSystem) << c.name;
        EXPECT_EQ(k.uuid, c.uuid) << c.name;
        EXPECT_EQ(k.bitlocker, c.bitlocker) << c.name;
    }
}

}  // namespace
}  // namespace qw::boottime
