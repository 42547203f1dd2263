#pragma once
// Drive letters to the boot-time imaging tool's disk and partition numbers, and the
// single-value volume queries the staging needs. Every call queries afresh; nothing is
// cached, and failures come back as "nil", false, zeros or empty texts.
#include <optional>
#include <string>
#include <vector>

#include "bootjob/disk_identity.h"
#include "disk/disk_partition_ref.h"
#include "platform/api/platform.h"

namespace qw {

class TemporaryLetters;

// 0-based device number and the system's partition number as decimal texts.
struct VolumeDiskNumbers {
    std::string disk = "nil";
    std::string partition = "nil";
};

// True when the letter (either case) names a drive that answers a size query; false for
// any character that is no letter.
bool DriveExists(Drives& drives, char letter);
// The first letter from Z down to A that names no drive, as "Z:"; empty when all are used.
std::string FindFreeDriveLetter(Drives& drives);

// The BIOS's own list of its disks, as Windows' boot loader left it at this start under
// HKLM\HARDWARE\DESCRIPTION\System\MultifunctionAdapter\<a>\DiskController\<c>\DiskPeripheral\<n>:
// one key per BIOS drive in the BIOS's order (drive 0x80, the disk the firmware started, is
// DiskPeripheral\0), its value Identifier "checksum-signature-A" naming the disk by the MBR
// signature it had. Each entry lists the storage-stack disks that carry that signature now.
struct FirmwareList {
    bool read = false;  // the keys were there with at least one entry that reads
    std::vector<std::vector<uint32_t>> entries;
};

// Reads "checksum-signature-A" (or "-X", for a disk without a valid table); nullopt for any
// other text.
std::optional<uint32_t> SignatureOfIdentifier(const std::string& identifier);

// The disks as the imaging tool will see them: in the firmware's order, the boot disk first
// (the order in which the RAM system finds the BIOS's drives), USB disks not numbered at all
// (the tool runs with -nousb).
struct DiskCensus {
    std::vector<uint32_t> usb;      // storage-stack numbers of USB disks
    std::vector<uint32_t> present;  // of the disks known to be there (any bus)
    bool enumerated = false;        // the physical drives answered; otherwise only volumes tell
    FirmwareList firmware;
    // The tool's disk number (from 1) of a storage-stack disk; 0 for a USB disk and whenever
    // its place cannot be known for sure: no BIOS list, the disk not in it, two disks with one
    // signature, or an entry ahead of it that no disk answers (a disk whose signature changed
    // since the start, or one that is gone). The only disk not on USB is disk 1 whatever the list.
    int ToolDisk(uint32_t disk) const;
    bool IsUsb(uint32_t disk) const;
    // The disk the firmware started (the BIOS list's first entry), when one disk answers it.
    std::optional<uint32_t> FirmwareBootDisk() const;
    // The one disk that is not on USB, when the physical drives say there is only one: its
    // place in any order is the first, list or no list.
    std::optional<uint32_t> OnlyFixedDisk() const;
};

// At most this many physical drives are asked for; no PC this program serves has more.
constexpr uint32_t kMaxDisks = 64;

class DiskMapper {
public:
    explicit DiskMapper(Platform& platform) : p_(platform) {}

    // Ordinal form, with temporary letters for first partitions that have none of their
    // own (removed again before returning). `letter` may be lower case.
    DiskPartitionRef GetImagingDiskPartition(char letter);
    // Ordinal form of the lettered fixed volumes as they are now (no temporary letters).
    // Volumes on USB disks are left out of the order and map to "nil": the imaging tool
    // cannot see them.
    DiskPartitionRef GetOrderedDiskPartition(char letter);
    // True when the last mapping call gave "nil" only because the firmware's disk order is
    // not known for the volume's disk (see DiskCensus::ToolDisk).
    bool OrderUnknown() const { return orderUnknown_; }
    // The volume's disk by its identity (MBR signature, or a GPT disk's GUID) and where the
    // volume starts on it: what the job holds the imaging tool to. nullopt when the disk does
    // not answer, its table does not list the volume, or the extent is unknown; a GPT disk
    // answers only on a UEFI PC.
    std::optional<bootjob::PartitionIdentity> GetPartitionIdentity(char letter);
    // Which disks are there and which are on a USB bus, from the physical drives and from
    // the lettered volumes (temporary letters included).
    DiskCensus TakeCensus();
    // The number of disks whose first partition may need a temporary letter: the registry's
    // disk count when it is plausible, otherwise the disks actually present.
    uint32_t DiskCount(const DiskCensus& census);
    // The storage stack's own numbers: device number + 1, partition number.
    DiskPartitionRef GetDirectDiskPartition(char letter);
    // 0-based device number and the system's partition number as texts, "nil" on failure.
    VolumeDiskNumbers GetVolumeDiskNumbers(char letter);
    std::string GetVolumeDiskNumber(char letter);
    std::string GetVolumePartitionNumber(char letter);
    // The volume's first disk extent; all zero when it cannot be read.
    DiskExtent GetFirstDiskExtent(char letter);
    bool IsUsbVolume(char letter);
    bool IsGptVolume(char letter);
    // The first target of a DOS device name such as "C:"; empty when it is not defined.
    std::string GetDosDeviceTarget(const std::string& device);
    bool DriveExists(char letter);
    // "Z:" downward; empty when every letter is in use.
    std::string FindFreeDriveLetter();

private:
    // Gives every unlettered partition of the disk a temporary letter, for a disk whose
    // partition table cannot be read. False when a letter is missing or does not take.
    bool LetterUnletteredPartitions(uint32_t disk, const std::vector<std::string>& lettered,
                                    class TemporaryLetters& temporary);
    // The storage-stack disk number of a letter's volume; nullopt for no volume or a CD drive.
    std::optional<uint32_t> DiskNumberOf(char letter);
    FirmwareList ReadFirmwareList(const std::vector<uint32_t>& present);
    Platform& p_;
    bool orderUnknown_ = false;
};

}  // namespace qw
