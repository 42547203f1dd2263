#pragma once
// The table that orders lettered volumes by where they lie on their disks and numbers
// them the way the imaging tool counts partitions. Pure data: no platform calls.
#include <cstdint>
#include <optional>
#include <vector>

#include "disk/disk_partition_ref.h"
#include "platform/api/volumes.h"

namespace qw {

struct VolumeOrderEntry {
    char letter = 0;  // upper case
    int disk = 0;     // extent disk number + 1
    int ordinal = 0;  // 1-based rank on its disk
    uint32_t extentDiskNumber = 0;
    int64_t extentStartingOffset = 0;
    int64_t extentLength = 0;  // carried, not used for the order
};

class VolumeOrderTable {
public:
    // Keeps the rows sorted by extent disk number, then starting offset. A row whose key
    // equals an existing row's goes behind it, so the earlier letter keeps the lower rank.
    void Insert(char letter, const DiskExtent& extent);
    // The row of the letter (either case) as "disk:ordinal"; nullopt when it was not ordered.
    std::optional<DiskPartitionRef> Find(char letter) const;
    const std::vector<VolumeOrderEntry>& rows() const { return rows_; }

private:
    void Number();
    std::vector<VolumeOrderEntry> rows_;
};

}  // namespace qw
