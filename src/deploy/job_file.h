#pragma once
// The two-line batch file that tells the RAM disk's imaging tool what to do at the next boot.
#include <string>

#include "disk/disk_mapping.h"
#include "platform/api/platform.h"

namespace qw {

enum class JobKind {
    Restore,  // load the image's first partition onto the system partition
    Backup,   // dump the system partition into the image file
};

inline const char* const kOneShotJobFile = "Ghost.ba_";
inline const char* const kRestoreEntryJobFile = "Ghost.RV_";

// What the job holds the imaging tool to besides the numbers: the two partitions by their
// disk's identity and their offset, and for a restore the image file's SHA-256 (64 hex
// digits; empty for a backup, which writes the image).
struct JobIdentities {
    bootjob::PartitionIdentity system, image;
    std::string imageSha256;
    // The numbers are a guess at an order the firmware does not give (UEFI): -qwbyid.
    bool byIdentity = false;
};

// Line 1 of the job: the imaging tool's clone command. S is the system partition, I the
// partition holding the image, both in the tool's numbering (the firmware's disk order, see
// DiskMapper), P the image path without its drive ("\QWGhost\System\a.gho"). The tool's
// own switches follow the error file: -qwsrc= and -qwdst= (the source's and the target's
// identity) and, for a restore, -qwimage=sha256:<digest>; the tool refuses, before it writes
// anything, a partition or an image that is not the one named (docs/imaging-tool.md).
// A load whose image lies on the partition it is applied to ends in -qwinplace: the tool keeps
// \QWGhost and removes the rest rather than formatting. A dump into the partition it reads is
// std::invalid_argument, as is a nil reference: such a job would only fail at boot.
// A restore without a digest gets no -qwimage, and the tool refuses it until a backup of that
// image records one (the lasting entry staged before its first backup).
std::string BuildJobLine(JobKind kind, const DiskPartitionRef& system, const DiskPartitionRef& image,
                         const std::string& imagePathWithoutDrive, const JobIdentities& ids);

// The file's bytes: line 1 and "restart", each ended by CR LF, in code page 936; nothing
// when a character has no code page 936 form.
std::optional<std::string> JobFileBytes(TextCodec& codec, const std::string& line1);

// Creates (or replaces) root + "\" + jobFile with the two lines. False when the text cannot
// be encoded or the file cannot be written.
[[nodiscard]] bool WriteJobFile(Platform& platform, const std::string& root, const std::string& jobFile,
                                const std::string& line1);

}  // namespace qw
