#pragma once
// Drive-letter queries. Letters are 'A'..'Z'.
#include <cstdint>
#include <optional>
#include <string>

namespace qw {

// GetDriveType results.
enum DriveKind : uint32_t {
    kDriveUnknown = 0,
    kDriveNoRootDir = 1,
    kDriveRemovable = 2,
    kDriveFixed = 3,
    kDriveRemote = 4,
    kDriveCdrom = 5,
    kDriveRamdisk = 6,
};

// GetDiskFreeSpace's answer.
struct FreeSpaceInfo {
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerSector = 0;
    uint32_t freeClusters = 0;
    uint32_t totalClusters = 0;
};

struct VolumeInfo {
    std::string label;
    std::string fileSystem;  // "NTFS", "FAT32", ...
    uint32_t serial = 0;     // the volume's serial number, set when it was formatted
};

class Drives {
public:
    virtual ~Drives() = default;
    virtual uint32_t DriveType(char letter) = 0;
    virtual std::optional<FreeSpaceInfo> FreeSpace(char letter) = 0;
    // Total size in bytes without critical-error boxes; nullopt when the drive does not answer.
    virtual std::optional<uint64_t> TotalBytes(char letter) = 0;
    virtual std::optional<VolumeInfo> Volume(char letter) = 0;
};

}  // namespace qw
