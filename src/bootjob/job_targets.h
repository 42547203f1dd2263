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

// True when `load` (a pload) takes its image from the file `dump` (a pdump) writes: the
// same partition by identity, the same path (names compared ignoring case). After such a
// dump the lasting restore entry's job is given the new image's digest: the image a backup
// made is the one it restores.
bool LoadsImageOfDump(const GhostCommand& load, const GhostCommand& dump);

// Line 1 of a job, as the job file holds it (code page 936 bytes), with its -qwimage= set to
// this digest: an existing one replaced, else added at the end. Only ASCII is touched, after
// the line's last quoted stretch, where no byte can be part of a path.
std::string WithImageDigest(const std::string& lineBytes, const std::string& sha256Hex);

}  // namespace qw::bootjob
