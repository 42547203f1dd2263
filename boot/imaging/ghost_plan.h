#pragma once
// What the boot-time imaging tool is asked to do, worked out before anything is touched:
// the arguments read strictly, the partitions named by the tool's numbering, the checks
// that need no disk access. Portable: no OS headers.
#include <optional>
#include <string>
#include <vector>

#include "bootjob/ghost_args.h"
#include "bootjob/ghost_numbering.h"

namespace qw::imaging {

struct GhostPlan {
    bool restore = false;               // pload: image onto partition; else pdump
    bootjob::PartitionIndex partition;  // the partition restored or dumped
    bootjob::PartitionIndex imageHome;  // the partition holding the image file
    std::string imagePath;              // DOS path on imageHome, "\QWGhost\...\x.gho"
    int imagePartition = 0;             // restore: which partition of the image, from 1
    int compression = 0;                // dump: the -z level
    std::string errorFile = "GHOSTERR.TXT";
    std::string imageSha256;  // restore: the digest the image file must have; empty when the job gives none
    // Restore: the target is BitLocker-encrypted now. Its sectors are not read before the
    // format (no boot code or geometry of its own to keep); the format takes the encryption away.
    bool targetEncrypted = false;
    // Restore: -qwinplace, the image file lies on the target; the target is not formatted but
    // emptied of all that bootjob/in_place.h does not keep.
    bool inPlace = false;
};

// The error file named by -afile in the arguments, found even when the arguments are
// refused, so that the refusal can be written there; GHOSTERR.TXT when none is named.
std::string ErrorFileOf(const std::vector<std::string>& args);

// The arguments alone, read and checked against the job line (empty when not known): it
// must read into exactly these arguments. The tool does this before it looks at any disk.
std::optional<bootjob::GhostArguments> CheckGhostArguments(const std::vector<std::string>& args,
                                                          const std::string& jobLine, std::string& why);

// The plan, or nullopt with the reason. `jobLine` is line 1 of the job as the runner read
// it (empty when not known), as for CheckGhostArguments. `encrypted` lists the partitions of
// `disks` that are BitLocker-encrypted: no dump reads one, no image file lies on one; a
// restore onto one formats it.
std::optional<GhostPlan> PlanGhostRun(const std::vector<std::string>& args, const std::string& jobLine,
                                      const std::vector<bootjob::NumberedDisk>& disks,
                                      const std::vector<bootjob::PartitionIndex>& encrypted, std::string& why);

}  // namespace qw::imaging
