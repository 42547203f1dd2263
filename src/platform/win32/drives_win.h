#pragma once
// Drive type, free space and volume information by letter.
#include "platform/api/drives.h"

namespace qw::win32 {

class Win32Drives : public Drives {
public:
    uint32_t DriveType(char letter) override;
    std::optional<FreeSpaceInfo> FreeSpace(char letter) override;
    std::optional<uint64_t> TotalBytes(char letter) override;
    std::optional<VolumeInfo> Volume(char letter) override;
};

}  // namespace qw::win32
