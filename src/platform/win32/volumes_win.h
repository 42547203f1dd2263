#pragma once
// Volume and disk queries through the volume device "\\.\X:", and DOS device names.
#include "platform/api/volumes.h"

// windows.h maps QueryDosDevice to its A/W form; the interface's member keeps its name.
#ifdef QueryDosDevice
#undef QueryDosDevice
#endif

namespace qw::win32 {

class Win32Volumes : public Volumes {
public:
    std::optional<StorageDeviceNumber> DeviceNumber(char letter) override;
    std::optional<DiskExtent> FirstExtent(char letter) override;
    std::optional<uint32_t> PartitionStyle(char letter) override;
    std::optional<uint32_t> BusType(char letter) override;
    std::optional<uint32_t> PhysicalDiskBusType(uint32_t disk) override;
    std::optional<std::vector<int64_t>> PhysicalDiskPartitionOffsets(uint32_t disk) override;
    std::optional<uint32_t> DiskSignature(uint32_t disk) override;
    std::optional<DriveLayout> PhysicalDiskLayout(uint32_t disk) override;
    std::optional<bool> IsBitLockerVolume(char letter) override;
    void DefineRawDosDevice(const std::string& device, const std::string& target) override;
    void RemoveDosDevice(const std::string& device) override;
    std::string QueryDosDevice(const std::string& device) override;
};

}  // namespace qw::win32
