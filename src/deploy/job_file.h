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

// Line 1 of the job: the imaging tool's clone command. S is the system partition, I the
// partition holding the image, P the image path without its drive ("\QWGhost\System\a.gho").
// When the system is not on disk 1 the tool is told to count the system disk as disk 1, and
// the image disk is renumbered to match. Neither reference may be nil
// (std::invalid_argument): a job naming "nil" would only fail at boot.
std::string BuildJobLine(JobKind kind, const DiskPartitionRef& system, const DiskPartitionRef& image,
                         const std::string& imagePathWithoutDrive);

// The file's bytes: line 1 and "restart", each ended by CR LF, in code page 936; nothing
// when a character has no code page 936 form.
std::optional<std::string> JobFileBytes(TextCodec& codec, const std::string& line1);

// Creates (or replaces) root + "\" + jobFile with the two lines. False when the text cannot
// be encoded or the file cannot be written.
[[nodiscard]] bool WriteJobFile(Platform& platform, const std::string& root, const std::string& jobFile,
                                const std::string& line1);

}  // namespace qw
