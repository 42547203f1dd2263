#pragma once
// A volume in the boot-time imaging tool's numbering: disk and partition counted from 1.
#include <string>

namespace qw {

struct DiskPartitionRef {
    int disk = 0;
    int partition = 0;
    bool nil = true;  // the volume could not be identified

    static DiskPartitionRef Nil() { return {}; }
    static DiskPartitionRef Of(int disk, int partition) { return {disk, partition, false}; }
    // "d:p" with whole numbers ("11:2", not just the first and last digit), or "nil".
    std::string Text() const;
    bool operator==(const DiskPartitionRef&) const = default;
};

}  // namespace qw
