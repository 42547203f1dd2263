#pragma once
// Per-letter volume and disk queries (DeviceIoControl on "\\.\X:") and DOS device names.
// Each query opens the volume afresh; nothing is cached.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qw {

struct StorageDeviceNumber {
    uint32_t deviceType = 0;
    uint32_t deviceNumber = 0;     // 0-based disk number
    uint32_t partitionNumber = 0;  // as the system numbers it
};

struct DiskExtent {
    uint32_t diskNumber = 0;
    int64_t startingOffset = 0;
    int64_t length = 0;
};

constexpr uint32_t kPartitionStyleMbr = 0;
constexpr uint32_t kPartitionStyleGpt = 1;
constexpr uint32_t kBusTypeUsb = 7;

class Volumes {
public:
    virtual ~Volumes() = default;
    // IOCTL_STORAGE_GET_DEVICE_NUMBER; nullopt when the volume cannot be opened or queried.
    virtual std::optional<StorageDeviceNumber> DeviceNumber(char letter) = 0;
    // The first disk extent (IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS); nullopt on failure or no extents.
    virtual std::optional<DiskExtent> FirstExtent(char letter) = 0;
    // IOCTL_DISK_GET_PARTITION_INFO_EX's partition style.
    virtual std::optional<uint32_t> PartitionStyle(char letter) = 0;
    // IOCTL_STORAGE_QUERY_PROPERTY's bus type.
    virtual std::optional<uint32_t> BusType(char letter) = 0;
    // The bus type of the physical drive "\\.\PhysicalDrive<disk>" (0-based, as the
    // storage stack numbers disks); nullopt when no such drive answers. Disks without a
    // drive letter, even without partitions, answer too.
    virtual std::optional<uint32_t> PhysicalDiskBusType(uint32_t disk) = 0;
    // The starting offsets of every partition on the physical drive, as its partition table
    // lists them (IOCTL_DISK_GET_DRIVE_LAYOUT_EX): unused entries and the extended
    // partition's container left out, logical drives included. nullopt when the drive
    // cannot be asked.
    virtual std::optional<std::vector<int64_t>> PhysicalDiskPartitionOffsets(uint32_t disk) = 0;
    // The MBR disk signature of the physical drive (IOCTL_DISK_GET_DRIVE_LAYOUT_EX's
    // Mbr.Signature); nullopt for a GPT disk or a drive that cannot be asked.
    virtual std::optional<uint32_t> DiskSignature(uint32_t disk) = 0;
    // DefineDosDevice with a raw target ("Z:", "\Device\Harddisk0\Partition1"); results ignored.
    virtual void DefineRawDosDevice(const std::string& device, const std::string& target) = 0;
    virtual void RemoveDosDevice(const std::string& device) = 0;
    // QueryDosDevice's first target; empty when the name is not defined.
    virtual std::string QueryDosDevice(const std::string& device) = 0;
};

}  // namespace qw
