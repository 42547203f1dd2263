#pragma once
// Whether the partition that takes a payload set has room for it, asked before the staging
// writes anything: a root that fills half-way would leave a cut-off RAM-disk image behind.
#include <cstdint>
#include <optional>

#include "deploy/boot_entries.h"
#include "deploy/payloads.h"
#include "disk/disk_mapping.h"
#include "platform/api/platform.h"

namespace qw {

struct RootRoom {
    uint64_t neededBytes = 0;  // what the set takes there, less what it replaces
    uint64_t freeBytes = 0;
    bool fits() const { return freeBytes >= neededBytes; }
};

// The room on the loader root of this generation's staging: the partition the boot manager
// (NTLDR on the XP family) starts from (deploy/loader_root_plan.h), reached
// for the question under a free letter that is removed again when it has none. nullopt
// when the drive does not say (the staging then relies on checking every file it writes).
std::optional<RootRoom> LoaderRootRoom(Platform& platform, DiskMapper& disks, const PayloadSet& set, int generation,
                                       char systemLetter, bool withBootSector);

}  // namespace qw
