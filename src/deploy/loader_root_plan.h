#pragma once
// Where the loader files go: the partition the boot manager starts from. On Vista and later it
// holds the store \Boot\BCD, beside which the staging leaves \Boot\BCD_ for the one-shot
// RAM disk to put back; on bought PCs it is often C: itself behind a data or recovery
// partition, or an unlettered partition that is not the disk's first. On the XP family it is
// the boot disk's active partition holding NTLDR and boot.ini: NTLDR reads boot.ini, and the
// boot-sector files it names, from there only, and it is often not C: (an unlettered first
// partition, or Windows installed on a later one).
#include <string>
#include <vector>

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
    NoBootManager,  // no partition holding the boot files was found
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

// What marks the partition a boot manager starts from, and where the usual layouts look for it.
struct BootFileMarks {
    // Every one of these lies in the partition's root: \Boot\BCD for the Windows Boot
    // Manager; \boot.ini and \ntldr for NTLDR.
    std::vector<std::string> files;
    // The Windows partition counts wherever it lies on its disk (NTLDR's old rule), not only
    // as its disk's partition 1.
    bool systemPartitionAnywhere = false;
};

// The system's own word first: Windows notes at every start, as the registry value
// HKLM\SYSTEM\Setup "SystemPartition", the volume its boot manager (NTLDR on the XP family)
// came from. When that is missing or leads to no boot files, the usual layouts: the Windows
// partition when it is its disk's partition 1 (or wherever it lies, as the marks say),
// otherwise that disk's partition 1. A partition counts only when its root holds every file
// of the marks. Temporary letters used to look are removed again.
LoaderRootPlan PlanLoaderRoot(Platform& platform, DiskMapper& disks, char systemLetter, const BootFileMarks& marks);

}  // namespace qw
