#pragma once
// Where the loader files go on Vista and later: the partition the boot manager starts from.
// It holds the store \Boot\BCD, beside which the staging leaves \Boot\BCD_ for the one-shot
// RAM disk to put back; on bought PCs it is often C: itself behind a data or recovery
// partition, or an unlettered partition that is not the disk's first.
#include <string>

#include "disk/disk_mapping.h"
#include "platform/api/platform.h"

namespace qw {

enum class LoaderRootKind {
    SystemRoot,     // the Windows partition itself
    Lettered,       // another partition, under a letter of its own
    TempLetter,     // a partition without a letter, and a letter is free for it
    NoDiskNumber,   // the usual layouts had to be assumed, and the system disk's number is unknown
    NoFreeLetter,   // the partition has no letter, and every letter is in use
    LetterFailed,   // the partition has no letter, and a temporary one did not answer
    NoBootManager,  // no partition holding the store was found
};

struct LoaderRootPlan {
    LoaderRootKind kind = LoaderRootKind::NoBootManager;
    std::string root;    // SystemRoot and Lettered: "C:", "D:"
    std::string device;  // TempLetter: "\Device\Harddisk<d>\Partition<n>"
    bool Usable() const {
        return kind == LoaderRootKind::SystemRoot || kind == LoaderRootKind::Lettered ||
               kind == LoaderRootKind::TempLetter;
    }
};

// The system's own word first: Vista and later note at every start, as the registry value
// HKLM\SYSTEM\Setup "SystemPartition", the volume their boot manager came from. When that is
// missing or leads to no store, the usual layouts: the Windows partition when it is its
// disk's partition 1, otherwise that disk's partition 1. A partition counts only when its
// root holds \Boot\BCD. Temporary letters used to look are removed again.
LoaderRootPlan PlanLoaderRoot(Platform& platform, DiskMapper& disks, char systemLetter);

}  // namespace qw
