#include "backup/personal_backup.h"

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
};

const FolderSpec kDocuments{kUserShellFolders,
                            "Personal",
                            KnownFolder::Documents,
                            kDocumentsBackup,
                            "正在备份“我的文档”，请稍候......",
                            "正在还原“我的文档”，请稍候......",
                            "我的文档"};
const FolderSpec kFavorites{kUserShellFolders,
                            "Favorites",
                            KnownFolder::Favorites,
                            kFavoritesBackup,
                            "正在备份“收藏夹”，请稍候......",
                            "正在还原“收藏夹”，请稍候......",
                            "收藏夹"};
const FolderSpec kUserDesktop{kUserShellFolders,
                              "Desktop",
                              KnownFolder::Desktop,
                              kUserDesktopBackup,
                              "正在备份“当前用户桌面”，请稍候......",
                              "正在还原“桌面”，请稍候......",
                              "当前用户桌面"};
const FolderSpec kCommonDesktop{kMachineShellFolders,
                                "Common Desktop",
                                KnownFolder::CommonDesktop,
                                kCommonDesktopBackup,
                                "正在备份“公用桌面”，请稍候......",
                                "正在还原“桌面”，请稍候......",
                                "公用桌面"};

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
// view asked to stop).
bool CopyWithBar(Platform& p, const std::string& from, const std::string& to, const std::string& counted,
                 BackupPage page, BackupView& view, BackupRunResult& result) {
    result.report.stopRequested = [&view] { return view.StopRequested(); };
    int32_t count = 100;
    CountFolderFiles(p, counted, count);
    view.FolderStarted(count, page == BackupPage::OneKey);
    const ProgressStep step = [&view] { view.Step(); };
    const bool listed = page == BackupPage::Wizard ? CopyFolderTreeEx(p, from, to, step, result.report)
                                                   : CopyFolderTree(p, from, to, step, result.report);
    if (!listed) result.report.skipped.push_back({from, CopyError::AccessDenied});
    result.report.stopRequested = nullptr;
    if (result.report.stopped) return false;
    view.FolderDone();
    if (result.report.diskFull) {
        view.Status(backup_text::kDiskFull);
        return false;
    }
    return true;
}

}  // namespace

std::string RecordFile(const RunState& state) { return state.DataBakDir + "\\bakt.ini"; }

BackupRunResult RunBackup(Platform& p, const RunState& state, GroupSelection groups, BackupPage page,
                          BackupView& view) {
    BackupRunResult result;
    for (const GroupSpec& g : Groups()) {
        if (!Selected(groups, g.group)) continue;
        if (page == BackupPage::OneKey) view.GroupStarted();
        (void)WriteBackupRecord(p, g.section, "d", NowStampText(p.clock), RecordFile(state));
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
            if (!CopyWithBar(p, paths[i], state.DataBakDir + f.backupSub, paths[i], page, view, result)) return result;
        }
    }
    return result;
}

BackupRunResult RunRestore(Platform& p, const RunState& state, GroupSelection groups, BackupView& view) {
    BackupRunResult result;
    for (const GroupSpec& g : Groups()) {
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
            if (!CopyWithBar(p, backup, paths[i], paths[i], BackupPage::OneKey, view, result)) return result;
        }
    }
    return result;
}

BackupStatus ReadBackupStatus(Platform& p, const RunState& state) {
    BackupStatus s;
    const std::string base = state.DataBakDir;
    const auto line = [&](bool backed, const char* section) {
        return backed ? backup_text::kLastBackup + ReadBackupRecord(p, section, "d", RecordFile(state))
                      : std::string(backup_text::kNeverBacked);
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

std::string SkippedSummary(const BackupRunResult& result, size_t shown) {
    std::vector<std::string> items;
    for (const std::string& name : result.unlocated) items.push_back("“" + name + "”文件夹（找不到位置）");
    for (const SkippedFile& f : result.report.skipped) {
        if (items.size() > shown) break;
        items.push_back(f.path + "（" + CopyErrorText(f.reason) + "）");
    }
    const size_t total = result.report.skipped.size() + result.unlocated.size();
    if (total == 0) return "";
    std::string text = "有" + std::to_string(total) + "项未能复制：";
    for (size_t i = 0; i < items.size() && i < shown; ++i) text += (i > 0 ? "；" : "") + items[i];
    if (total > shown) text += "……";
    return text;
}

}  // namespace qw
