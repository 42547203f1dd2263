/*
 * Copies a folder tree file by file and counts beforehand what such a copy will handle. CopyTree
 * recurses through the folders and hands each file to CopyOne, which writes a temporary file and
 * then renames it. One CopyReport is shared by all levels of the recursion: it collects the
 * results, and its diskFull and stopped flags end the outer loops as well as the inner one.
 * ForEachFileToCopy makes the same walk without copying, so its filters must stay in step with
 * those of CopyTree.
 */
#include "backup/folder_copy.h"

#include "util/text.h"

namespace qw {

namespace {

constexpr uint32_t kCountedBits = 0x3F;

std::string Child(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '\\') return folder + name;
    return folder + "\\" + name;
}

// Blanks around the name are ignored, so ".. " counts as a dot entry too; a name of blanks alone
// does not.
bool IsDotEntry(const std::string& name) {
    const auto b = name.find_first_not_of(' ');
    const auto e = name.find_last_not_of(' ');
    if (b == std::string::npos) return false;
    const std::string t = name.substr(b, e - b + 1);
    return t == "." || t == "..";
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A temporary file of a copy that broke off earlier is no file of the person's.
bool IsCopyTemp(const std::string& name) { return EndsWith(ToLowerAscii(name), kCopyTempSuffix); }

// Empty entries are passed over because IsSameOrInside would turn one into the prefix "\", which
// matches every network path.
bool IsExcluded(const std::string& folder, const std::vector<std::string>& excluded) {
    for (const std::string& e : excluded)
        if (!e.empty() && IsSameOrInside(folder, e)) return true;
    return false;
}

// Windows' own compatibility junctions ("My Music" inside Vista's Documents, say) are hidden
// system folders that lead to folders of their own; they are passed over without a word.
bool IsSystemLink(uint32_t attributes) {
    // Both bits must be set; a link that is merely hidden is still reported in notFollowed.
    return (attributes & (kAttrHidden | kAttrSystem)) == (kAttrHidden | kAttrSystem);
}

void DropTemp(Platform& p, const std::string& temp) {
    if (!p.fileOps.GetAttributes(temp)) return;
    (void)p.fileOps.SetAttributes(temp, kAttrArchive);  // it took the source's read-only bit
    (void)p.fileOps.DeleteFile(temp);
}

// Copies to a temporary file beside the target and renames it over the target only when it
// is whole: a full disk, a broken-off copy or a refused rename leaves the target as it was.
CopyError CopyOne(Platform& p, const std::string& from, const std::string& to, const CopyRules& rules) {
    const std::string temp = to + kCopyTempSuffix;
    DropTemp(p, temp);  // a leftover of a copy that broke off
    const auto target = p.fileOps.GetAttributes(to);
    // A folder already has the file's name, and a file cannot be renamed over it.
    if (target && (*target & kAttrDirectory)) return CopyError::AccessDenied;
    // Checked before the copy, so no time or space is spent on a file that may not be replaced.
    if (target && (*target & kAttrReadOnly) && !rules.ownTargets) return CopyError::TargetReadOnly;
    CopyError e = p.folders.CopyReplacing(from, temp);
    if (e != CopyError::None) {
        DropTemp(p, temp);
        return e;
    }
    // An earlier backup's copy keeps the source's read-only bit, which refuses the rename.
    const bool cleared = target && (*target & kAttrReadOnly) && p.fileOps.SetAttributes(to, *target & ~kAttrReadOnly);
    e = p.folders.MoveReplacing(temp, to);
    if (e != CopyError::None) {
        if (cleared) (void)p.fileOps.SetAttributes(to, *target);  // leave it as it was
        DropTemp(p, temp);
    }
    return e;
}

// False means only that the source folder itself could not be listed. Failed files, a full disk
// and a stop still return true, so the caller has to look at the report.
bool CopyTree(Platform& p, const std::string& source, const std::string& destination, const ProgressStep& step,
              CopyReport& report, const CopyRules& rules) {
    const auto entries = p.folders.List(source);
    if (!entries) return false;
    if (!p.files.FolderExists(destination)) (void)p.files.CreateFolders(destination);
    for (const DirEntry& entry : *entries) {
        // Lets a click on a stop button arrive before stopRequested is asked. The question comes
        // between entries, not in the middle of a file.
        p.processes.PumpMessages();
        if (report.diskFull || report.stopped) break;
        if (report.stopRequested && report.stopRequested()) {
            report.stopped = true;
            break;
        }
        if (entry.name == "." || entry.name == "..") continue;
        const std::string from = Child(source, entry.name);
        const std::string to = destination + "\\" + entry.name;
        if (entry.attributes & kAttrDirectory) {
            if (!IsFolderToDescend(entry.attributes)) {  // a junction or link: its target is elsewhere
                if (!IsSystemLink(entry.attributes)) report.notFollowed.push_back(from);
                continue;
            }
            if (IsExcluded(from, rules.excluded)) continue;
            if (!p.files.FolderExists(to)) (void)p.files.CreateFolders(to);
            // A subfolder that cannot be listed becomes one entry under its own path, and the copy
            // goes on with its neighbours.
            if (!CopyTree(p, from, to, step, report, rules)) report.skipped.push_back({from, CopyError::AccessDenied});
            continue;
        }
        if (IsCopyTemp(entry.name)) continue;
        // The lookup uses the LowerPath form, so rules.keep must hold its paths in that form or
        // they will not match.
        if (rules.keep.count(LowerPath(to))) {
            report.kept.push_back(to);
        } else if (const CopyError e = CopyOne(p, from, to, rules); e == CopyError::None) {
            ++report.copied;
        } else {
            // For a read-only target the path reported is the target's, since that is the file
            // standing in the way.
            report.skipped.push_back({e == CopyError::TargetReadOnly ? to : from, e});
            if (e == CopyError::DiskFull) report.diskFull = true;
        }
        // Runs once per file, whether copied, kept or skipped, but not for folders or leftover
        // temporary files. These are the files CountFilesToCopy counts when given the same
        // exclusions, so it can serve as the total.
        if (step) step();
    }
    return true;
}

}  // namespace

// Following a junction or link could lead out of the tree, or back into it without end.
bool IsFolderToDescend(uint32_t attributes) {
    return (attributes & kAttrDirectory) && !(attributes & kAttrReparsePoint);
}

// The length bound keeps the backslash of a drive root: "C:\" becomes "c:\", while "D:\Data\"
// becomes "d:\data". Only ASCII letters are lowered.
std::string LowerPath(const std::string& path) {
    std::string s = ToLowerAscii(path);
    while (s.size() > 3 && s.back() == '\\') s.pop_back();
    return s;
}

bool IsSameOrInside(const std::string& path, const std::string& folder) {
    const std::string p = LowerPath(path), f = LowerPath(folder);
    if (p == f) return true;
    // The closing backslash makes the match end at a folder boundary: "C:\Data2" is not inside
    // "C:\Data". A root such as "d:\" already has one and must not get a second.
    const std::string prefix = !f.empty() && f.back() == '\\' ? f : f + "\\";
    return p.rfind(prefix, 0) == 0;
}

bool CopyFolderTree(Platform& p, const std::string& source, const std::string& destination, const ProgressStep& step,
                    CopyReport& report, const CopyRules& rules) {
    return CopyTree(p, source, destination, step, report, rules);
}

// Behaves exactly like CopyFolderTree, as both hand over to the same walk.
bool CopyFolderTreeEx(Platform& p, const std::string& source, const std::string& destination, const ProgressStep& step,
                      CopyReport& report, const CopyRules& rules) {
    return CopyTree(p, source, destination, step, report, rules);
}

// Adds to count without resetting it, so the caller must start it at zero. Files with an attribute
// bit outside kCountedBits are left out and leftover temporary files are included, so the figure
// can differ from that of CountFilesToCopy.
void CountFolderFiles(Platform& p, const std::string& folder, int32_t& count, const std::vector<std::string>& excluded) {
    const std::string base = !folder.empty() && folder.back() == '\\' ? folder : folder + "\\";
    const auto entries = p.folders.List(folder);
    if (!entries) return;
    for (const DirEntry& entry : *entries) {
        if (IsDotEntry(entry.name)) continue;
        if (entry.attributes & kAttrDirectory) {
            if (IsFolderToDescend(entry.attributes) && !IsExcluded(base + entry.name, excluded))
                CountFolderFiles(p, base + entry.name, count, excluded);
        } else if ((entry.attributes & ~kCountedBits) == 0) {
            ++count;
        }
    }
}

// Applies no keep list, so files that CopyTree would keep are passed to the callback too. A folder
// that cannot be listed is passed over silently.
void ForEachFileToCopy(Platform& p, const std::string& source, const std::string& destination,
                       const std::vector<std::string>& excluded,
                       const std::function<void(const std::string& from, const std::string& to)>& file) {
    const auto entries = p.folders.List(source);
    if (!entries) return;
    for (const DirEntry& entry : *entries) {
        if (entry.name == "." || entry.name == "..") continue;
        const std::string from = Child(source, entry.name);
        const std::string to = destination + "\\" + entry.name;
        if (entry.attributes & kAttrDirectory) {
            if (IsFolderToDescend(entry.attributes) && !IsExcluded(from, excluded))
                ForEachFileToCopy(p, from, to, excluded, file);
        } else if (!IsCopyTemp(entry.name)) {
            file(from, to);
        }
    }
}

uint64_t CountFilesToCopy(Platform& p, const std::string& folder, const std::vector<std::string>& excluded) {
    uint64_t n = 0;
    // The callback ignores both paths, so the source folder can stand in as the destination.
    ForEachFileToCopy(p, folder, folder, excluded, [&n](const std::string&, const std::string&) { ++n; });
    return n;
}

std::string CopyErrorText(CopyError error) {
    switch (error) {
        case CopyError::None:
            return "";
        case CopyError::SourceMissing:
            return "文件已不存在";
        case CopyError::Locked:
            return "文件正被其他程序占用";
        case CopyError::AccessDenied:
            return "没有访问权限";
        case CopyError::DiskFull:
            return "磁盘空间不足";
        case CopyError::PathTooLong:
            return "路径过长";
        case CopyError::TargetReadOnly:
            return "电脑上的同名文件是只读文件，未替换";
        case CopyError::Other:
            break;
    }
    // Reached for Other and for a value outside the enum.
    return "复制失败";
}

}  // namespace qw
