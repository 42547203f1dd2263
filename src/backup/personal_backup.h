#pragma once
// The personal-folder backup and restore of both pages, and the status the pages show.
// The pages and qwsim drive the same runs; a view tells them what to show.
#include <optional>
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
    // Before a restore copies anything: files on the PC newer than their backups (target
    // paths). True replaces them; false, the default, keeps them.
    virtual bool ReplaceNewer(const std::vector<std::string>& newerFiles) {
        (void)newerFiles;
        return false;
    }
    // Asked between files: true ends the run there, with what it copied so far.
    virtual bool StopRequested() { return false; }
};

// Where a run stopped on a full disk.
struct RunStop {
    bool restore = false;
    char drive = 0;           // the full drive's letter
    std::string folder;       // "“我的文档”", "“桌面”中的“公用桌面”"
    std::string path;         // the folder being copied from (backup) or into (restore)
    uint64_t notCopied = 0;   // files of that folder that were not copied
    std::vector<std::string> notStarted;  // the selected folders after it, as `folder`
};

struct BackupRunResult {
    CopyReport report;
    std::optional<RunStop> stop;  // set when a full disk stopped the run
    // Folders that neither the registry nor the system could locate, by their status names.
    std::vector<std::string> unlocated;
};

// Backs up the selected groups into DataBakDir. A group's stamp (the time its backup began)
// goes into bakt.ini only once its copy ran to its end; the work folder is never copied into
// itself when it lies inside a source.
BackupRunResult RunBackup(Platform& p, const RunState& state, GroupSelection groups, BackupPage page, BackupView& view);
// Copies the selected groups' backups back over the current folders; it merges, never deletes.
// Files on the PC newer than their backups are listed to the view first, and kept unless it
// says to replace them; a read-only file of the person's is left as it is and reported.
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
inline const char* const kUnfinished = "备份状态：上次备份没有完成";
}  // namespace backup_text

// The text of a run that stopped on a full disk: what stopped, which folder is incomplete
// with how many files, and which folders were not begun.
std::string StopText(const RunStop& stop);
// What a run left behind, each part on its own line: the stop, "有3项未能复制：C:\a.doc
// （文件正被其他程序占用）；..." with the first `shown` items, the links not followed and
// the newer files kept; empty when there is nothing to say.
std::string SkippedSummary(const BackupRunResult& result, size_t shown);
// How many paths the pages' reports name.
inline constexpr size_t kReportShown = 5;
// True when something was not copied: a stop, a file or folder left out, a link not followed.
bool SomethingNotCopied(const BackupRunResult& result);
// The question before a restore replaces files newer than their backups, naming the first
// `shown` of them.
std::string NewerFilesQuestion(const std::vector<std::string>& newerFiles, size_t shown);

}  // namespace qw
