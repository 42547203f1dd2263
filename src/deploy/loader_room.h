#pragma once
// Whether the partition that takes a payload set has room for it, asked before the staging
// writes anything: a root that fills half-way would leave a cut-off RAM-disk image behind.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deploy/loader_root_plan.h"
#include "deploy/payloads.h"
#include "disk/disk_mapping.h"
#include "platform/api/platform.h"

namespace qw {

struct RootRoom {
    uint64_t neededBytes = 0;  // what the set takes there, less what it replaces
    uint64_t freeBytes = 0;
    bool fits() const { return freeBytes >= neededBytes; }
};

// What a route writes into the loader root beside the set's image, loader and job file.
struct RootFilesBesideSet {
    bool bootSector = false;  // the set's boot-sector file
    // Copies of files already in the root, each as large as its original: {copy, original},
    // as paths below the root: {\Boot\BCD_, \Boot\BCD}.
    std::vector<std::pair<std::string, std::string>> copies;
};

// The room on the loader root a route planned (deploy/loader_root_plan.h), reached for the
// question under a free letter that is removed again when it has none. nullopt when the plan
// names no partition or the drive does not say (the staging then relies on checking every
// file it writes).
std::optional<RootRoom> RoomOnPlannedRoot(Platform& platform, DiskMapper& disks, const PayloadSet& set,
                                          const LoaderRootPlan& plan, const RootFilesBesideSet& beside);

}  // namespace qw
