#pragma once
// Windows' own drive letters, from the SYSTEM hive of a Windows on the PC: the values
// "\DosDevices\X:" of the key MountedDevices name a partition by its disk's MBR signature
// and byte offset (12 bytes) or, on GPT disks, by "DMIO:ID:" and the partition's GUID.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "boottime/boot_log.h"
#include "boottime/machine.h"
#include "boottime/volume.h"

namespace qw::boottime {

struct WindowsLetters {
    bool found = false;
    std::map<char, std::pair<size_t, size_t>> byPartition;  // letter -> (disk, partition) index
};

// The letters of a hive's MountedDevices matched to the disks' partitions.
std::map<char, std::pair<size_t, size_t>> LettersFromHive(const std::string& hive, const std::vector<DiskInfo>& disks);

// When the volume (disks[disk].partitions[partition]) holds \Windows\System32\config\SYSTEM
// and that hive gives this very partition a letter, fills `out` and logs what it found.
void ReadWindowsLetters(Volume& v, const std::vector<DiskInfo>& disks, size_t disk, size_t partition,
                        WindowsLetters& out, BootLog& log);

// A GUID's 16 bytes as Windows stores them, as lower-case text.
std::string GuidText(const unsigned char* b);

}  // namespace qw::boottime
