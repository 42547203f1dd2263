#pragma once
// What the boot-time imaging tool can take, asked before a staging writes anything. The tool
// captures an NTFS partition with wimlib's NTFS-3G mode and restores by formatting NTFS
// (mkntfs) and applying: a FAT32 Windows partition could not be backed up, and a restore
// would turn it into NTFS under a FAT32 partition type. And a backup needs room for the
// whole new image beside the old one, which the tool keeps until the new one is verified.
#include <cstdint>
#include <optional>

#include "platform/api/platform.h"

namespace qw {

// The Windows partition's file system, when the drive names one that is not NTFS ("FAT32",
// "FAT"); nullopt for NTFS and for a drive that does not answer (the running system's own
// drive always does; the tool's own checks then stand).
std::optional<std::string> NonNtfsFileSystem(Drives& drives, char systemLetter);

struct BackupRoom {
    uint64_t neededBytes = 0;
    uint64_t freeBytes = 0;  // on the image's drive, as it is now
    bool fits() const { return freeBytes >= neededBytes; }
};

// The room a system backup needs on the image's drive. The image is LZX-compressed and leaves
// out \pagefile.sys, \hiberfil.sys and \swapfile.sys, so it takes about half of the rest of
// the Windows partition's used bytes; 64 MiB on top cover the WIM's metadata, its integrity
// table and data that compresses badly. An old image at the same path gives no room back:
// the tool writes the new one beside it and replaces it only once the new one is whole and
// verified. nullopt when either drive does not tell its space (the tool then stops on a full
// disk by itself, keeping the old image).
std::optional<BackupRoom> SystemBackupRoom(Platform& platform, char systemLetter, char imageLetter);

}  // namespace qw
