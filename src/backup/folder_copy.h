#pragma once
// The recursive folder copies and the file count that sizes their progress bars. Both copies
// descend into every sub-folder that is not a reparse point (junctions are not followed) and
// report every file they could not copy, with the reason; a full target disk stops them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/api/platform.h"

namespace qw {

struct SkippedFile {
    std::string path;  // the source file
    CopyError reason = CopyError::Other;
};

// What one or more copies left behind; shared by the copies of one backup or restore.
struct CopyReport {
    std::vector<SkippedFile> skipped;
    uint64_t copied = 0;
    bool diskFull = false;  // the copy stopped at the first file the target disk could not hold
    // Asked between files; true stops the copy there (the person chose to quit meanwhile).
    std::function<bool()> stopRequested;
    bool stopped = false;  // the copy stopped on that request; later files were not copied
};

// Called once per file handed to the file copy (copied or not): one step of the bar.
using ProgressStep = std::function<void()>;

// The one-key page's copy (it advances ProgressBar3). False when the source cannot be
// entered or listed; nothing is created then.
bool CopyFolderTree(Platform& p, const std::string& source, const std::string& destination, const ProgressStep& step,
                    CopyReport& report);
// The wizard's copy (it advances ProgressBar1); the same rules.
bool CopyFolderTreeEx(Platform& p, const std::string& source, const std::string& destination, const ProgressStep& step,
                      CopyReport& report);

// Adds to `count` the files below `folder` whose attribute value has no bit outside 0x3F.
// A folder that cannot be listed adds nothing; reparse points are not entered.
void CountFolderFiles(Platform& p, const std::string& folder, int32_t& count);

// True when a directory entry is a folder the copies descend into.
bool IsFolderToDescend(uint32_t attributes);

// A short Chinese text for the reason a file was not copied.
std::string CopyErrorText(CopyError error);

}  // namespace qw
