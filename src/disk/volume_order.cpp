#include "disk/volume_order.h"

#include <algorithm>
#include <tuple>

#include "util/text.h"

namespace qw {

std::string DiskPartitionRef::Text() const {
    return nil ? "nil" : std::to_string(disk) + ":" + std::to_string(partition);
}

void VolumeOrderTable::Insert(char letter, const DiskExtent& extent) {
    VolumeOrderEntry row;
    row.letter = ToUpperAscii(letter);
    row.extentDiskNumber = extent.diskNumber;
    row.extentStartingOffset = extent.startingOffset;
    row.extentLength = extent.length;
    const auto key = [](const VolumeOrderEntry& e) { return std::tie(e.extentDiskNumber, e.extentStartingOffset); };
    // upper_bound: in front of the first greater row, behind every equal one.
    const auto at =
        std::upper_bound(rows_.begin(), rows_.end(), row,
                         [&](const VolumeOrderEntry& a, const VolumeOrderEntry& b) { return key(a) < key(b); });
    rows_.insert(at, row);
    Number();
}

void VolumeOrderTable::Number() {
    for (size_t i = 0; i < rows_.size(); ++i) {
        VolumeOrderEntry& r = rows_[i];
        const bool newDisk = i == 0 || rows_[i - 1].extentDiskNumber != r.extentDiskNumber;
        r.ordinal = newDisk ? 1 : rows_[i - 1].ordinal + 1;
        r.disk = static_cast<int>(r.extentDiskNumber) + 1;
    }
}

std::optional<DiskPartitionRef> VolumeOrderTable::Find(char letter) const {
    letter = ToUpperAscii(letter);
    for (const auto& r : rows_)
        if (r.letter == letter) return DiskPartitionRef::Of(r.disk, r.ordinal);
    return std::nullopt;
}

}  // namespace qw
