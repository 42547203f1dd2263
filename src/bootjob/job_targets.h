#pragma once
// The two partitions a clone command names, found by the tool's numbers and held to the
// identities the job gives for them: what the boot-time tool and the simulated one both do
// before they touch a disk. Portable: no OS headers.
#include <optional>
#include <string>
#include <vector>

#include "bootjob/disk_identity.h"
#include "bootjob/job_line.h"

namespace qw::bootjob {

struct JobTargets {
    PartitionIndex src, dst;
};

// nullopt with the reason when the command names no identity for src or dst (or, for a
// load, no digest of its image), when a number
// names no partition, or when the partition found is not the one the identity names.
std::optional<JobTargets> ResolveJobTargets(const std::vector<NumberedDisk>& disksInFirmwareOrder,
                                            const GhostCommand& command, std::string& why);

}  // namespace qw::bootjob
