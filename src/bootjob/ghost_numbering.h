#pragma once
// The imaging tool's numbering of disks and partitions ("d:p", both from 1), over plain
// data, shared by the simulated PC and the boot-time imaging tool. Portable: no OS headers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bootjob/drive_letters.h"

namespace qw::bootjob {

struct NumberedDisk {
    bool usb = false;
    std::vector<uint64_t> partitionOffsets;  // bytes from the disk's start, in table order
    std::string identity;  // "mbr:..." or "gpt:..." (bootjob/disk_identity.h); empty when unknown
};

// Disks count in firmware order (the boot disk first); USB disks are left out when the
// command says -nousb. Partitions count in the order they lie on the disk (by offset, ties
// keep table order), primaries and logical ones alike, with or without a drive letter; an
// extended partition's container is not in the list and takes no number.
//
// The disk list's indexes in the tool's order (entry 0 is disk 1).
std::vector<std::size_t> GhostDiskIndexes(const std::vector<NumberedDisk>& disksInFirmwareOrder, bool noUsb);
// A disk's partition indexes in the tool's order (entry 0 is partition 1).
std::vector<std::size_t> GhostPartitionIndexes(const NumberedDisk& disk);
// "d:p" of a partition; empty when the tool does not see it.
std::string GhostRefText(const std::vector<NumberedDisk>& disksInFirmwareOrder, PartitionIndex at, bool noUsb);
// The partition that "d:p" names; nullopt when there is none.
std::optional<PartitionIndex> ResolveGhostRef(const std::vector<NumberedDisk>& disksInFirmwareOrder, int disk,
                                              int partition, bool noUsb);

}  // namespace qw::bootjob
