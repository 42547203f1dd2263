#include "backup/personal_backup.h"

#include <functional>

#include "backup/backup_helpers.h"
#include "inspect/registry_path.h"

namespace qw {

namespace {

const char* const kUserShellFolders =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char* const kMachineShellFolders =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

struct FolderSpec {
    const char* key;
    const char* value;
    KnownFolder known;
    const char* backupSub;
    const char* backupText;
    const char* restoreText;
    const char* name;  // for the texts of a folder that cannot be located
    const char* described;  // the folder in the texts of a run that stopped
};

const FolderSpec kDocuments{kUserShellFolders,
                            "Personal",
                            KnownFolder::Documents,
                            kDocumentsBackup,
                            "正在备份“我的文档”，请稍候......",
                            "正在还原“我的文档”，请稍候......",
                            "我的文档",
                            "“我的文档”"};
const FolderSpec kFavorites{kUserShellFolders,
                            "Favorites",
                            KnownFolder::Favorites,
                            kFavoritesBackup,
                            "正在备份“收藏夹”，请稍候......",
                            "正在还原“收藏夹”，请稍候......",
                            "收藏夹",
                            "“收藏夹”"};
const FolderSpec kUserDesktop{kUserShellFolders,
                              "Desktop",
                              KnownFolder::Desktop,
                              kUserDesktopBackup,
                              "正在备份“当前用户桌面”，请稍候......",
                              "正在还原“桌面”，请稍候......",
                              "当前用户桌面",
                              "“桌面”中的“当前用户桌面”"};
const FolderSpec kCommonDesktop{kMachineShellFolders,
                                "Common Desktop",
                                KnownFolder::CommonDesktop,
                                kCommonDesktopBackup,
                                "正在备份“公用桌面”，请稍候......",
                                "正在还原“桌面”，请稍候......",
                                "公用桌面",
                                "“桌面”中的“公用桌面”"};

struct GroupSpec {
    FolderGroup group;
    const char* section;
    std::vector<const FolderSpec*> folders;
};

const std::vector<GroupSpec>& Groups() {
    static const std::vector<GroupSpec> groups = {
        {FolderGroup::Documents, "w", {&kDocuments}},
        {FolderGroup::Favorites, "s", {&kFavorites}},
        {FolderGroup::Desktops, "d", {&kUserDesktop, &kCommonDesktop}},
    };
    return groups;
}

bool Selected(const GroupSelection& s, FolderGroup g) {
    return g == FolderGroup::Documents ? s.documents : g == FolderGroup::Favorites ? s.favorites : s.desktops;
}

// The "Shell Folders" value, or where the system says the folder is when the value is
// missing or empty (it is only written once Explorer has run for the user).
std::string Locate(Platform& p, const FolderSpec& f) {
    RegistryReader reader(p.registry, p.system);
    std::string path = reader.ReadRegString(f.key, f.value);
    if (path.empty()) path = p.folders.KnownFolderPath(f.known);
    return path;
}

std::string UnlocatedText(const FolderSpec& f) {
    return std::string("错误：找不到“") + f.name + "”文件夹的位置，已跳过！";
}

// One folder's copy with its bar; false when the run must stop (the disk is full, or the
// view asked to stop), with the stop filled in but for the folders not begun.
bool CopyWithBar(Platform& p, const std::string& from, const std::string& to, const std::string& counted,
                 BackupPage page, const CopyRules& rules, const FolderSpec& f, bool restore, BackupView& view,
                 BackupRunResult& result) {
    result.report.stopRequested = [&view] { return view.StopRequested(); };
    int32_t count = 100;
    CountFolderFiles(p, counted, count, rules.excluded);
    view.FolderStarted(count, page == BackupPage::OneKey);
    const ProgressStep step = [&view] { view.Step(); };
    const uint64_t copiedBefore = result.report.copied;
    const size_t keptBefore = result.report.kept.size();
    const bool listed = page == BackupPage::Wizard ? CopyFolderTreeEx(p, from, to, step, result.report, rules)
                                                   : CopyFolderTree(p, from, to, step, result.report, rules);
    if (!listed) result.report.skipped.push_back({from, CopyError::AccessDenied});
    result.report.stopRequested = nullptr;
    if (result.report.stopped) return false;
    view.FolderDone();
    if (!result.report.diskFull) return true;
    RunStop stop;
    stop.restore = restore;
    stop.drive = to.empty() ? 0 : to[0];
    stop.folder = f.described;
    stop.path = restore ? to : from;
    const uint64_t done = (result.report.copied - copiedBefore) + (result.report.kept.size() - keptBefore);
    const uint64_t all = CountFilesToCopy(p, from, rules.excluded);
    stop.notCopied = all > done ? all - done : 0;
    result.stop = stop;
    return false;
}

// The selected folders from group `g`'s folder `next` on, as a stopped run names them.
std::vector<std::string> FoldersAfter(const GroupSelection& groups, size_t g, size_t next,
                                      const std::function<bool(const FolderSpec&)>& wanted) {
    std::vector<std::string> out;
    const auto& all = Groups();
    for (size_t i = g; i < all.size(); ++i) {
        if (!Selected(groups, all[i].group)) continue;
        for (size_t k = i == g ? next : 0; k < all[i].folders.size(); ++k)
            if (wanted(*all[i].folders[k])) out.push_back(all[i].folders[k]->described);
    }
    return out;
}

}  // namespace

std::string RecordFile(const RunState& state) { return state.DataBakDir + "\\bakt.ini"; }

BackupRunResult RunBackup(Platform& p, const RunState& state, GroupSelection groups, BackupPage page,
                          BackupView& view) {
    BackupRunResult result;
    CopyRules rules;
    rules.excluded = {state.WorkDir, state.DataBakDir};
    const auto& all = Groups();
    for (size_t gi = 0; gi < all.size(); ++gi) {
        const GroupSpec& g = all[gi];
        if (!Selected(groups, g.group)) continue;
        if (page == BackupPage::OneKey) view.GroupStarted();
        const std::string began = NowStampText(p.clock);
        bool copied = false;
        std::vector<std::string> paths;
        for (const FolderSpec* f : g.folders) paths.push_back(Locate(p, *f));
        for (size_t i = 0; i < g.folders.size(); ++i) {
            const FolderSpec& f = *g.folders[i];
            const bool desktop = g.group == FolderGroup::Desktops;
            if (!desktop || !paths[i].empty()) {
                view.Status(f.backupText);
                Delay(p, 500);
            }
            if (paths[i].empty()) {
                view.Status(UnlocatedText(f));
                result.unlocated.push_back(f.name);
                continue;
            }
            if (!CopyWithBar(p, paths[i], state.DataBakDir + f.backupSub, paths[i], page, rules, f, false, view,
                             result)) {
                if (result.stop) {  // a full disk (else the person asked to stop: no stamp either)
                    result.stop->notStarted = FoldersAfter(groups, gi, i + 1, [](const FolderSpec&) { return true; });
                    view.Status(StopText(*result.stop));
                }
                return result;
            }
            copied = true;
        }
        // Only a copy that ran to its end earns the group a fresh stamp.
        if (copied) (void)WriteBackupRecord(p, g.section, "d", began, RecordFile(state));
    }
    return result;
}

namespace {

// The files of the selected groups' backups whose PC copies were written later.
std::vector<std::string> NewerOnPc(Platform& p, const RunState& state, GroupSelection groups) {
    std::vector<std::string> newer;
    for (const GroupSpec& g : Groups()) {
        if (!Selected(groups, g.group)) continue;
        for (const FolderSpec* f : g.folders) {
            const std::string backup = state.DataBakDir + f->backupSub;
            if (!p.files.FolderExists(backup)) continue;
            const std::string path = Locate(p, *f);
            if (path.empty()) continue;
            ForEachFileToCopy(p, backup, path, {}, [&](const std::string& from, const std::string& to) {
                p.processes.PumpMessages();  // a long scan keeps the window answering
                const auto pc = p.folders.Times(to);
                const auto saved = pc ? p.folders.Times(from) : std::nullopt;
                if (pc && saved && pc->written > saved->written) newer.push_back(to);
            });
        }
    }
    return newer;
}

}  // namespace

BackupRunResult RunRestore(Platform& p, const RunState& state, GroupSelection groups, BackupView& view) {
    BackupRunResult result;
    CopyRules rules;
    rules.ownTargets = false;
    const std::vector<std::string> newer = NewerOnPc(p, state, groups);
    if (!newer.empty() && !view.ReplaceNewer(newer))
        for (const std::string& file : newer) rules.keep.insert(LowerPath(file));
    const auto& all = Groups();
    for (size_t gi = 0; gi < all.size(); ++gi) {
        const GroupSpec& g = all[gi];
        if (!Selected(groups, g.group)) continue;
        const bool desktop = g.group == FolderGroup::Desktops;
        if (!desktop && !p.files.FolderExists(state.DataBakDir + g.folders[0]->backupSub)) continue;
        view.GroupStarted();
        std::vector<std::string> paths;
        for (const FolderSpec* f : g.folders) paths.push_back(Locate(p, *f));
        for (size_t i = 0; i < g.folders.size(); ++i) {
            const FolderSpec& f = *g.folders[i];
            const std::string backup = state.DataBakDir + f.backupSub;
            if (desktop && !p.files.FolderExists(backup)) continue;
            if (!desktop || !paths[i].empty()) view.Status(f.restoreText);
            if (paths[i].empty()) {
                view.Status(UnlocatedText(f));
                result.unlocated.push_back(f.name);
                continue;
            }
            if (!CopyWithBar(p, backup, paths[i], paths[i], BackupPage::OneKey, rules, f, true, view, result)) {
                if (result.stop) {  // a full disk (else the person asked to stop)
                    result.stop->notStarted = FoldersAfter(groups, gi, i + 1, [&](const FolderSpec& next) {
                        return p.files.FolderExists(state.DataBakDir + next.backupSub);
                    });
                    view.Status(StopText(*result.stop));
                }
                return result;
            }
        }
    }
    return result;
}

BackupStatus ReadBackupStatus(Platform& p, const RunState& state) {
    BackupStatus s;
    const std::string base = state.DataBakDir;
    const auto line = [&](bool backed, const char* section) {
        if (!backed) return std::string(backup_text::kNeverBacked);
        // A folder without a stamp holds a backup that stopped before its end.
        const std::string stamp = ReadBackupRecord(p, section, "d", RecordFile(state));
        return stamp.empty() ? std::string(backup_text::kUnfinished) : backup_text::kLastBackup + stamp;
    };
    s.documentsBacked = p.files.FolderExists(base + kDocumentsBackup);
    s.favoritesBacked = p.files.FolderExists(base + kFavoritesBackup);
    s.desktopsBacked =
        p.files.FolderExists(base + kCommonDesktopBackup) || p.files.FolderExists(base + kUserDesktopBackup);
    s.documents = line(s.documentsBacked, "w");
    s.favorites = line(s.favoritesBacked, "s");
    s.desktops = line(s.desktopsBacked, "d");
    s.imageExists = p.files.FileExists(state.SystemBakImage);
    s.imageText = s.imageExists ? state.SystemBakImage : "系统还没有使用本工具备份过！";
    s.imagePath = state.SystemBakImage;
    return s;
}

std::string StopText(const RunStop& stop) {
    const char* verb = stop.restore ? "还原" : "备份";
    std::string text = std::string(verb) + "已停止：" + std::string(1, stop.drive) + "盘空间不足。" + stop.folder +
                       "（" + stop.path + "）没有" + verb + "完整，有" + std::to_string(stop.notCopied) + "个文件未能" +
                       (stop.restore ? "还原" : "复制") + "。";
    if (!stop.notStarted.empty()) {
        for (size_t i = 0; i < stop.notStarted.size(); ++i) text += (i > 0 ? "、" : "") + stop.notStarted[i];
        text += std::string("没有") + verb + "。";
    }
    return text;
}

std::string SkippedSummary(const BackupRunResult& result, size_t shown) {
    std::vector<std::string> lines;
    if (result.stop) lines.push_back(StopText(*result.stop));
    std::vector<std::string> items;
    for (const std::string& name : result.unlocated) items.push_back("“" + name + "”文件夹（找不到位置）");
    for (const SkippedFile& f : result.report.skipped) {
        if (result.stop && f.reason == CopyError::DiskFull) continue;  // the stop's text counts it
        items.push_back(f.path + "（" + CopyErrorText(f.reason) + "）");
    }
    const auto list = [shown](const std::vector<std::string>& all) {
        std::string text;
        for (size_t i = 0; i < all.size() && i < shown; ++i) text += (i > 0 ? "；" : "") + all[i];
        if (all.size() > shown) text += "……";
        return text;
    };
    if (!items.empty())
        lines.push_back((result.stop ? "另有" : "有") + std::to_string(items.size()) + "项未能复制：" + list(items));
    const auto& links = result.report.notFollowed;
    if (!links.empty())
        lines.push_back("有" + std::to_string(links.size()) + "个链接文件夹（目录联接或符号链接）没有跟随，其中的文件未复制：" +
                        list(links));
    if (!result.report.kept.empty())
        lines.push_back("保留了电脑上较新的" + std::to_string(result.report.kept.size()) +
                        "个文件，没有用备份中的文件替换。");
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\r\n" : "") + lines[i];
    return text;
}

bool SomethingNotCopied(const BackupRunResult& result) {
    return result.stop || result.report.stopped || !result.report.skipped.empty() || !result.unlocated.empty() ||
           !result.report.notFollowed.empty();
}

std::string NewerFilesQuestion(const std::vector<std::string>& newerFiles, size_t shown) {
    std::string text = "电脑上有" + std::to_string(newerFiles.size()) + "个文件比备份中的同名文件更新：\r\n";
    for (size_t i = 0; i < newerFiles.size() && i < shown; ++i) text += newerFiles[i] + "\r\n";
    if (newerFiles.size() > shown) text += "……\r\n";
    text += "\r\n选择“是”保留电脑上这些较新的文件（推荐）；\r\n选择“否”用备份中较旧的文件替换它们。";
    return text;
}

}  // namespace qw
