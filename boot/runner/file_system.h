#pragma once
// What a partition's first sector says it holds, as the RAM system's drivers see it.
// Portable: works on bytes.
#include <string>

namespace qw::boottime {

struct FileSystemKind {
    std::string fileSystem;  // "ntfs" or "vfat"; empty when neither (an encrypted volume too)
    std::string uuid;        // GRUB's uuid text; empty when unknown
    bool bitlocker = false;  // "-FVE-FS-" at byte 3: BitLocker-encrypted, which no driver here reads
};

FileSystemKind DetectFileSystem(const std::string& bootSector);

}  // namespace qw::boottime
