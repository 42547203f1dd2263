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

// The image file a clone command reads (a load) or writes (a dump), and the digest it then
// has: the job's own for a load, `writtenSha256` (what the tool reports) for a dump. Empty
// identity when the command names none.
struct ImageFile {
    std::optional<PartitionIdentity> home;
    std::string path;
    std::string sha256;
};
ImageFile ImageOf(const GhostCommand& command, const std::string& writtenSha256 = "");

// True when `load` (a pload) takes its image from that file: the same partition by identity,
// the same path (names compared ignoring case). After a run that wrote or took the file
// whole, the lasting restore entry's job that loads it is given its digest: the image a
// backup made is the one the entry restores, and a restore that brought back an older copy
// of the entry's job (captured before its digest was recorded) leaves it able to run again.
bool LoadsImage(const GhostCommand& load, const ImageFile& image);
// The same for the image a dump writes.
inline bool LoadsImageOfDump(const GhostCommand& load, const GhostCommand& dump) {
    return dump.mode == "pdump" && LoadsImage(load, ImageOf(dump));
}

// Line 1 of a job, as the job file holds it (code page 936 bytes), with its -qwimage= set to
// this digest: an existing one replaced, else added at the end. Only ASCII is touched, after
// the line's last quoted stretch, where no byte can be part of a path.
std::string WithImageDigest(const std::string& lineBytes, const std::string& sha256Hex);
// The job file's bytes without line 1's -qwimage= (what the RAM system may rewrite there):
// how the staging recognises the lasting job it wrote after a backup recorded its digest.
std::string WithoutImageDigest(const std::string& jobBytes);

}  // namespace qw::bootjob
