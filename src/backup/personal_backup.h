#pragma once
// The personal-folder backup and restore of both pages, and the status the pages show.
// The pages and qwsim drive the same runs; a view tells them what to show.
#include <string>
#include <vector>

#include "app/run_state.h"
#include "backup/folder_copy.h"
#include "platform/api/platform.h"

namespace qw {

enum class FolderGroup { Documents, Favorites, Desktops };

struct GroupSelection {
    bool documents = false;
    bool favorites = false;
    bool desktops = false;
    bool any() const { return documents || favorites || desktops; }
};

// The wizard's step copies with CopyFolderTreeEx and keeps its bar's position between
// folders; the one-key page copies with CopyFolderTree and starts each folder empty.
enum class BackupPage { Wizard, OneKey };

// What a page shows while a run goes on.
class BackupView {
public:
    virtual ~BackupView() = default;
    // A group of the one-key page begins: its status line and empty bar are shown.
    virtual void GroupStarted() = 0;
    virtual void Status(const std::string& text) = 0;
    // A folder's copy begins; the bar's maximum (100 plus the files counted) is set, and its
    // position kept or put back to 0.
    virtual void FolderStarted(int maximum, bool resetPosition) = 0;
    virtual void Step() = 0;
    // The folder's copy ended: the bar is full.
    virtual void FolderDone() = 0;
    // Asked between files: true ends the run there, with what it copied so far.
    virtual bool StopRequested() { return false; }
};

struct BackupRunResult {
    CopyReport report;
    // Folders that neither the registry nor the system could locate, by their status names.
    std::vector<std::string> unlocated;
};

// Backs up the selected groups into DataBakDir, writing each group's stamp to bakt.ini first.
BackupRunResult RunBackup(Platform& p, const RunState& state, GroupSelection groups, BackupPage page, BackupView& view);
// Copies the selected groups' backups back over the current folders; it merges, never deletes.
BackupRunResult RunRestore(Platform& p, const RunState& state, GroupSelection groups, BackupView& view);

// The texts of the status refresh.
struct BackupStatus {
    std::string documents;  // Label21 / Label49
    std::string favorites;  // Label27 / Label55
    std::string desktops;   // Label28 / Label52
    bool documentsBacked = false;
    bool favoritesBacked = false;
    bool desktopsBacked = false;
    std::string imageText;  // Label65
    bool imageExists = false;
    std::string imagePath;  // Label67
};
BackupStatus ReadBackupStatus(Platform& p, const RunState& state);

// The record file and the backup sub-folders below DataBakDir.
std::string RecordFile(const RunState& state);
inline const char* const kDocumentsBackup = "\\我的文档";
inline const char* const kFavoritesBackup = "\\收藏夹";
inline const char* const kUserDesktopBackup = "\\用户桌面";
inline const char* const kCommonDesktopBackup = "\\公用桌面";

namespace backup_text {
inline const char* const kNeverBacked = "备份状态：从未备份";
inline const char* const kLastBackup = "上一次备份时间：";
inline const char* const kDiskFull = "错误：备份所在磁盘空间不足，已停止备份！";
}  // namespace backup_text

// "有3个文件未能复制：C:\a.doc（文件正被其他程序占用）；..." with the first `shown` files;
// empty when nothing was skipped.
std::string SkippedSummary(const BackupRunResult& result, size_t shown);

}  // namespace qw
