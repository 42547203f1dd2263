#pragma once
// Drive letters to the boot-time imaging tool's disk and partition numbers, and the
// single-value volume queries the staging needs. Every call queries afresh; nothing is
// cached, and failures come back as "nil", false, zeros or empty texts.
#include <optional>
#include <string>

#include "disk/disk_partition_ref.h"
#include "platform/api/platform.h"

namespace qw {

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

class DiskMapper {
public:
    explicit DiskMapper(Platform& platform) : p_(platform) {}

    // Ordinal form, with temporary letters for first partitions that have none of their
    // own (removed again before returning). `letter` may be lower case.
    DiskPartitionRef GetImagingDiskPartition(char letter);
    // Ordinal form of the lettered fixed volumes as they are now (no temporary letters).
    DiskPartitionRef GetOrderedDiskPartition(char letter);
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
    Platform& p_;
};

}  // namespace qw
