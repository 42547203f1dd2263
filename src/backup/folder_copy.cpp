#include "backup/folder_copy.h"

namespace qw {

namespace {

constexpr uint32_t kCountedBits = 0x3F;

std::string Child(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '\\') return folder + name;
    return folder + "\\" + name;
}

bool IsDotEntry(const std::string& name) {
    const auto b = name.find_first_not_of(' ');
    const auto e = name.find_last_not_of(' ');
    if (b == std::string::npos) return false;
    const std::string t = name.substr(b, e - b + 1);
    return t == "." || t == "..";
}

// A file the backup made earlier keeps the source's read-only or hidden bit, and CopyFile
// refuses to replace such a file; the target's bits are cleared and the copy tried again.
CopyError CopyOne(Platform& p, const std::string& from, const std::string& to) {
    CopyError e = p.folders.CopyReplacing(from, to);
    if (e != CopyError::AccessDenied) return e;
    const auto target = p.fileOps.GetAttributes(to);
    if (!target || (*target & kAttrDirectory) || !(*target & kAttrProtected)) return e;
    if (!p.fileOps.SetAttributes(to, *target & ~kAttrProtected)) return e;
    e = p.folders.CopyReplacing(from, to);
    if (e != CopyError::None) (void)p.fileOps.SetAttributes(to, *target);  // leave it as it was
    return e;
}

bool CopyTree(Platform& p, const std::string& source, const std::string& destination, const ProgressStep& step,
              CopyReport& report) {
    const auto entries = p.folders.List(source);
    if (!entries) return false;
    if (!p.files.FolderExists(destination)) (void)p.files.CreateFolders(destination);
    for (const DirEntry& entry : *entries) {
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
            if (!IsFolderToDescend(entry.attributes)) continue;  // a junction: its target is elsewhere
            if (!p.files.FolderExists(to)) (void)p.files.CreateFolders(to);
            if (!CopyTree(p, from, to, step, report)) report.skipped.push_back({from, CopyError::AccessDenied});
            continue;
        }
        const CopyError e = CopyOne(p, from, to);
        if (e == CopyError::None) {
            ++report.copied;
        } else {
            report.skipped.push_back({from, e});
            if (e == CopyError::DiskFull) report.diskFull = true;
        }
        if (step) step();
    }
    return true;
}

}  // namespace

bool IsFolderToDescend(uint32_t attributes) {
    return (attributes & kAttrDirectory) && !(attributes & kAttrReparsePoint);
}

bool CopyFolderTree(Platform& p, const std::string& source, const std::string& destination, const ProgressStep& step,
                    CopyReport& report) {
    return CopyTree(p, source, destination, step, report);
}

bool CopyFolderTreeEx(Platform& p, const std::string& source, const std::string& destination, const ProgressStep& step,
                      CopyReport& report) {
    return CopyTree(p, source, destination, step, report);
}

void CountFolderFiles(Platform& p, const std::string& folder, int32_t& count) {
    const std::string base = !folder.empty() && folder.back() == '\\' ? folder : folder + "\\";
    const auto entries = p.folders.List(folder);
    if (!entries) return;
    for (const DirEntry& entry : *entries) {
        if (IsDotEntry(entry.name)) continue;
        if (entry.attributes & kAttrDirectory) {
            if (IsFolderToDescend(entry.attributes)) CountFolderFiles(p, base + entry.name, count);
        } else if ((entry.attributes & ~kCountedBits) == 0) {
            ++count;
        }
    }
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
        case CopyError::Other:
            break;
    }
    return "复制失败";
}

}  // namespace qw
