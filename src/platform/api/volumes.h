#pragma once
// Per-letter volume and disk queries (DeviceIoControl on "\\.\X:") and DOS device names.
// Each query opens the volume afresh; nothing is cached.
#include <cstddef>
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
constexpr uint32_t kPartitionStyleRaw = 2;  // a disk without a partition table
constexpr uint32_t kBusTypeUsb = 7;

// GPT partition types, in the GUID text of bootjob/disk_identity.h (lower case, no braces).
inline constexpr const char* kGptTypeEfiSystem = "c12a7328-f81f-11d2-ba4b-00a0c93ec93b";
inline constexpr const char* kGptTypeBasicData = "ebd0a0a2-b9e5-4433-87c0-68b6b72699c7";
inline constexpr const char* kGptTypeMsReserved = "e3c9e316-0b5c-4db8-817d-f92df00215ae";
inline constexpr const char* kGptTypeRecovery = "de94bba4-06d1-4d40-a16a-bfd50179d6ac";

// What a BitLocker-encrypted volume's first sector carries where a file system's name would be.
inline constexpr const char* kBitLockerSignature = "-FVE-FS-";
inline constexpr size_t kBitLockerSignatureOffset = 3;

// One partition of a physical drive's partition table.
struct LayoutPartition {
    int64_t offset = 0;  // bytes from the start of the disk
    int64_t length = 0;
    // GPT disks only, empty on MBR: the entry's partition type and its own unique GUID, as
    // GUID texts.
    std::string typeGuid;
    std::string partitionGuid;
    bool operator==(const LayoutPartition&) const = default;
};

// A physical drive's partition table as IOCTL_DISK_GET_DRIVE_LAYOUT_EX gives it.
struct DriveLayout {
    uint32_t style = kPartitionStyleMbr;  // kPartitionStyleMbr, kPartitionStyleGpt or kPartitionStyleRaw
    uint32_t mbrSignature = 0;            // MBR disks only
    std::string gptDiskGuid;              // GPT disks only: the disk GUID as GUID text
    // In the table's order; unused entries and the extended partition's container left out,
    // logical drives included (the partitions PhysicalDiskPartitionOffsets lists).
    std::vector<LayoutPartition> partitions;
    bool operator==(const DriveLayout&) const = default;
};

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
    // The whole partition table of the physical drive in one answer: its style, MBR signature
    // or GPT disk GUID, and every partition with its place and, on GPT, its type and unique
    // GUID. The same query as the two above, which agree with it; nullopt when the drive
    // cannot be asked.
    virtual std::optional<DriveLayout> PhysicalDiskLayout(uint32_t disk) = 0;
    // Whether the volume is BitLocker-encrypted: the first sector of its partition, read raw
    // from the physical drive of its first extent (the volume itself shows the decrypted
    // data), carries kBitLockerSignature. nullopt when the volume has no extent or its drive
    // cannot be read; a letter without a FirstExtent never answers.
    virtual std::optional<bool> IsBitLockerVolume(char letter) = 0;
    // DefineDosDevice with a raw target ("Z:", "\Device\Harddisk0\Partition1"); results ignored.
    virtual void DefineRawDosDevice(const std::string& device, const std::string& target) = 0;
    virtual void RemoveDosDevice(const std::string& device) = 0;
    // QueryDosDevice's first target; empty when the name is not defined.
    virtual std::string QueryDosDevice(const std::string& device) = 0;
};

}  // namespace qw
