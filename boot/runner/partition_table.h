#pragma once
// A disk's partition table, from its sectors: MBR primaries then the logical partitions of
// the extended chain, or the GPT entries. Bounds-checked against the bytes read.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qw::boottime {

struct TableEntry {
    uint64_t firstLba = 0;
    uint64_t sectors = 0;
    uint8_t mbrType = 0;   // 0 on GPT disks
    std::string gptGuid;   // the entry's unique GUID, lower case; empty on MBR disks
    bool logical = false;  // inside the extended partition
};

struct PartitionTable {
    bool valid = false;
    bool gpt = false;
    uint32_t mbrSignature = 0;  // bytes 440..443 of sector 0
    std::string gptDiskGuid;    // the GPT header's disk GUID, lower case; empty on MBR disks
    std::vector<TableEntry> entries;  // in the order they lie on the disk
    std::string error;               // why it is not valid, or what was cut short
};

// Reads `count` sectors at `lba` into `out`; false when the disk cannot give them.
using SectorReader = std::function<bool(uint64_t lba, uint32_t count, std::string& out)>;

PartitionTable ReadPartitionTable(const SectorReader& read, uint32_t sectorSize);

}  // namespace qw::boottime
