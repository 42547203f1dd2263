#pragma once
// The recursive folder copies and the file count that sizes their progress bars. Both copies
// descend into every sub-folder that is not a reparse point (junctions and symbolic links are
// not followed, and are reported) and report every file they could not copy, with the reason;
// a full target disk stops them. A file is copied to a temporary name beside its target and
// renamed over it, so a copy that breaks off never destroys the file it was to replace.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/api/platform.h"

namespace qw {

struct SkippedFile {
    std::string path;  // the source file; the target for a read-only target left as it is
    CopyError reason = CopyError::Other;
};

// What one or more copies left behind; shared by the copies of one backup or restore.
struct CopyReport {
    std::vector<SkippedFile> skipped;
    uint64_t copied = 0;
    bool diskFull = false;  // the copy stopped at the first file the target disk could not hold
    // Source folders that are junctions or symbolic links: not entered, their content not copied.
    std::vector<std::string> notFollowed;
    // Target files left as they were because the person chose to keep them (the restore).
    std::vector<std::string> kept;
    // Asked between files; true stops the copy there (the person chose to quit meanwhile).
    std::function<bool()> stopRequested;
    bool stopped = false;  // the copy stopped on that request; later files were not copied
};

// How a copy treats what it meets.
struct CopyRules {
    // Source folders never copied, such as the program's own work folder when it lies inside
    // the source: a backup must not copy itself into itself. Compared ignoring ASCII case.
    std::vector<std::string> excluded;
    // True when the targets are the program's own copies (the backup): a read-only or hidden
    // copy of an earlier backup is replaced. False for the person's files (the restore): a
    // read-only file is left as it is and reported.
    bool ownTargets = true;
    // Target paths, lower-cased by LowerPath, that are not replaced.
    std::set<std::string> keep;
};

// The name a file is copied to before it is renamed over its target.
inline const char* const kCopyTempSuffix = ".qwcopy";

// Called once per file handed to the file copy (copied or not): one step of the bar.
using ProgressStep = std::function<void()>;

// The one-key page's copy (it advances ProgressBar3). False when the source cannot be
// entered or listed; nothing is created then.
bool CopyFolderTree(Platform& p, const std::string& source, const std::string& destination, const ProgressStep& step,
                    CopyReport& report, const CopyRules& rules = {});
// The wizard's copy (it advances ProgressBar1); the same rules.
bool CopyFolderTreeEx(Platform& p, const std::string& source, const std::string& destination, const ProgressStep& step,
                      CopyReport& report, const CopyRules& rules = {});

// Adds to `count` the files below `folder` whose attribute value has no bit outside 0x3F.
// A folder that cannot be listed adds nothing; reparse points and excluded folders are not
// entered.
void CountFolderFiles(Platform& p, const std::string& folder, int32_t& count,
                      const std::vector<std::string>& excluded = {});
// Every file the copy would hand to the file copy below `folder`, whatever its attributes.
uint64_t CountFilesToCopy(Platform& p, const std::string& folder, const std::vector<std::string>& excluded = {});

// Calls `file` with each file the copy from `source` to `destination` would hand to the file
// copy: its source path and its target path.
void ForEachFileToCopy(Platform& p, const std::string& source, const std::string& destination,
                       const std::vector<std::string>& excluded,
                       const std::function<void(const std::string& from, const std::string& to)>& file);

// True when a directory entry is a folder the copies descend into.
bool IsFolderToDescend(uint32_t attributes);
// True for a path equal to `folder` or below it, ignoring ASCII case and trailing backslashes.
bool IsSameOrInside(const std::string& path, const std::string& folder);
// The path in lower case (ASCII) without trailing backslashes: a key for CopyRules::keep.
std::string LowerPath(const std::string& path);

// A short Chinese text for the reason a file was not copied.
std::string CopyErrorText(CopyError error);

}  // namespace qw
