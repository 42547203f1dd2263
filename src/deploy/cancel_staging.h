#pragma once
// Backing out of a staging before the restart: what is pending, in words for the window and
// for qwsim, and the cancel that takes it back by its record (docs/staging-record.md).
#include <string>
#include <vector>

#include "deploy/staging_record.h"
#include "platform/api/platform.h"

namespace qw {

namespace cancel_text {
inline const char* const kLink = "取消本次操作";
// The one-key page's link when only the lasting restore entry is left: it takes that out.
inline const char* const kRemoveEntryLink = "删除还原菜单项";
// Followed by kMbrRewritten or kMbrUntouched, then, where they apply, kKeptLaterChanges and
// kFilesChanged with the files.
inline const char* const kCancelled = "已取消本次操作，计算机不会重启。";
// The same when the record held only the lasting restore entry.
inline const char* const kEntryRemoved = "已从启动菜单删除【青苇一键还原系统】选项。";
inline const char* const kMbrRewritten =
    "本程序改写过硬盘主引导记录（MBR）的引导代码，取消不会改回（原代码未保存），改写后的代码同样启动原来的系统。";
inline const char* const kMbrUntouched = "硬盘主引导记录（MBR）未被改动。";
inline const char* const kKeptLaterChanges = "启动菜单在安装后被改动过，为保留这些改动，只删除了本程序添加的启动项。";
// Followed by the files, each after a blank.
inline const char* const kFilesChanged = "以下文件在本程序写入后被改动过，未删除：";
inline const char* const kNothingPending = "没有待执行的操作，无需取消。";
// A record that is not this program's on this PC, or that was edited.
inline const char* const kRecordIgnored =
    "没有可以取消的操作：找到的操作记录不是本程序在这台电脑上写下的，或写下后被改动过，已忽略。";
// Followed by the reason.
inline const char* const kCouldNotCancel = "错误：未能取消本次操作，";
inline const char* const kMenuNotBack = "启动菜单未能恢复，请稍后重试！";
inline const char* const kNoLetter = "无法为启动分区分配临时盘符，请稍后重试！";
inline const char* const kRecordUnreadable = "操作记录无法读取，请手动检查启动菜单！";
inline const char* const kRecordUnverified = "暂时无法读取磁盘信息来核对操作记录，请稍后重试！";
// Followed by the files, each after a blank.
inline const char* const kFilesLeft = "启动菜单已恢复，但以下文件未能删除，请重试：";
inline const char* const kRecordLeft = "启动菜单已恢复，但操作记录未能删除，请重试！";
// The home page's line: followed by the job and the image.
inline const char* const kPendingPrefix = "提示：下次重启后将执行";
// The same for a restore entry staged on its own; followed by the image.
inline const char* const kEntryPrefix = "提示：启动菜单中有本程序添加的【青苇一键还原系统】选项";
}  // namespace cancel_text

// The job in the program's words: "重装系统", "还原系统", "备份系统", "安装一键还原启动菜单项".
std::string FlowTitle(const std::string& flow);

struct PendingStagings {
    std::string recordPath;              // empty when no record was found
    bool unreadable = false;             // a record is there but cannot be read
    bool ignored = false;                // only records that are not this PC's, or were edited
    bool unverified = false;             // ours, but the disks cannot be asked now to check it
    std::vector<StagingEntry> stagings;  // oldest first; empty when nothing is pending
    bool Any() const { return unreadable || unverified || !stagings.empty(); }
    // Only the lasting restore entry waits: nothing runs at the next start.
    bool OnlyLastingEntry() const {
        if (!Any() || unreadable || unverified) return false;
        for (const auto& s : stagings)
            if (!s.lasting) return false;
        return true;
    }
};

// The stagings still waiting for a restart. A record whose one-time jobs were all taken by
// their boot is settled: it and its copies are removed, and nothing is pending.
PendingStagings FindPendingStagings(Platform& platform);

// One line for the home page: "提示：下次重启后将执行重装系统（镜像：D:\...）".
std::string PendingLine(const PendingStagings& pending);
// Plain words for qwsim: each staging, its image, its boot configuration copy, its files.
std::string DescribePending(const PendingStagings& pending);

enum class CancelResult {
    Cancelled,
    NothingPending,
    Failed,  // something stayed; the PC still starts (Windows, or the job); a second cancel goes on
};

struct CancelOutcome {
    CancelResult result = CancelResult::NothingPending;
    std::string text;  // for the window: one of cancel_text, the reason appended on failure
};

// Undoes every pending staging of the record, newest first: first the boot configuration of
// each (so that nothing starts the loader any more), then the files each created, then its
// copies and the record. The MBR code is left as the MBR tool wrote it: that code only starts
// the active partition's boot sector, as the code before did, and the old code was never
// saved, so writing "back" would be a guess on the disk's first sector for no gain.
CancelOutcome CancelPendingStaging(Platform& platform);

}  // namespace qw
