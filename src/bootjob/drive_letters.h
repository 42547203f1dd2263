#pragma once
// The boot-time RAM disk's drive letters, over plain data, shared by the simulated PC and
// the boot-time runner. Portable: no OS headers.
#include <cstddef>
#include <map>
#include <vector>

namespace qw::bootjob {

struct LetterPartition {
    char windowsLetter = 0;  // the letter Windows gave it, 0 when none
    // A file system the RAM disk mounts (FAT or NTFS). A BitLocker-encrypted partition is not
    // mountable: it takes no letter, and its Windows letter stays free.
    bool mountable = true;
};

struct LetterDisk {
    bool usb = false;                         // not mounted: the RAM disk has no USB driver
    std::vector<LetterPartition> partitions;  // in the order they lie on the disk
};

struct PartitionIndex {
    std::size_t disk = 0;       // index into the disk list
    std::size_t partition = 0;  // index into that disk's partitions
    bool operator==(const PartitionIndex&) const = default;
};

// Drive letters as the RAM disk mounts the hard-disk partitions, from a disk list in BIOS
// order: a partition with a Windows letter keeps it; one without takes the lowest letter
// from C that no partition uses, in BIOS disk order and on-disk partition order. USB disks
// and partitions that cannot be mounted take no letter, and their Windows letters stay free.
std::map<char, PartitionIndex> DosDriveLetters(const std::vector<LetterDisk>& disksInBiosOrder);

}  // namespace qw::bootjob
