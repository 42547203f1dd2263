#pragma once
// The four staging flows: a boot-time job (reinstall, restore or backup of the Windows
// partition) with its payloads and boot entry, made ready for the next restart. Flows return
// their outcome; the pages only show it.
#include <optional>
#include <string>

#include "app/run_state.h"
#include "deploy/boot_entries.h"
#include "deploy/job_file.h"
#include "platform/api/platform.h"

namespace qw {

// Texts shown in the page's status label (Label46 on the install page, Label70 on the backup page).
namespace stage_text {
inline const char* const kImageMissing = "错误：系统路径不存在！   ";
inline const char* const kCopyFailed = "错误：复制文件失败，请检查系统目录权限！";
inline const char* const kExtractionFailed = "错误：文件提取失败，请检查系统目录权限！";
inline const char* const kUnsupportedWindows = "错误：不支持当前系统的安装！";
inline const char* const kNoBackupYet = "系统还没有使用本工具备份过！";
inline const char* const kSystemDiskUnknown = "错误：无法识别系统分区所在的磁盘，未做任何修改！";
inline const char* const kImageDiskUnknown = "错误：无法识别镜像文件所在的磁盘，未做任何修改！";
// The firmware's disk order, or a disk's identity, cannot be known for sure: the job could
// name the wrong partition at the next start.
inline const char* const kDiskOrderUnknown =
    "错误：无法确定电脑启动时各磁盘的顺序或磁盘标识（磁盘签名），为免写错分区，未做任何修改！";
// The image could not be read whole to note its checksum for the next start.
inline const char* const kImageUnreadable = "错误：无法读取镜像文件以记录其校验值，未做任何修改！";
inline const char* const kImageOnSystemPartition =
    "错误：镜像文件不能放在系统分区上，请放到其他分区后再试，未做任何修改！";
inline const char* const kUefi = "错误：本程序不支持UEFI启动的电脑，未做任何修改！";
// Windows on ARM runs this x86 program emulated, but the next start's tools are x86 PC programs.
inline const char* const kArmPc = "错误：本程序不支持ARM处理器的电脑（重启后运行的工具只能在x86电脑上运行），未做任何修改！";
inline const char* const kStandIns = "错误：本程序携带的是测试用替身引导文件，不能在真实电脑上安装！";
inline const char* const kBadImagePath =
    "错误：镜像文件路径含有不支持的字符或名称（\" % & | < > ^ * ? 等），或者太长，请更换路径，未做任何修改！";
inline const char* const kCopyTargetTaken = "错误：工作盘上已有同名的文件，为免覆盖它未做任何修改，请移走后再试！";
inline const char* const kNoWorkDrive =
    "错误：镜像文件在光盘或U盘上，电脑里却没有可以存放它的其他本地硬盘分区，未做任何修改！";
inline const char* const kBadMenuSeconds = "错误：启动菜单等待时间只能填写两位以内的数字，未做任何修改！";
inline const char* const kNoFreeLetter = "错误：没有空闲的盘符可供临时使用，未做任何修改！";
inline const char* const kTempLetterFailed = "错误：无法为启动分区分配临时盘符，未做任何修改！";
inline const char* const kStoreBackupFailed = "错误：无法备份系统启动配置，未做任何修改！";
// No partition holds the boot manager's store \Boot\BCD where the system says it starts from.
inline const char* const kNoBootManager = "错误：找不到系统启动管理器所在的分区，未做任何修改！";
// The XP family: no partition the program can reach holds boot.ini beside NTLDR where the
// system says it starts from.
inline const char* const kNoBootIni = "错误：找不到存放系统启动菜单（boot.ini）的分区，未做任何修改！";
inline const char* const kRecordFailed = "错误：无法写入操作记录，未做任何修改！";
// Followed by the megabytes the boot files need there and kNoRoomEnd.
inline const char* const kNoRoomForBootFiles = "错误：存放启动文件的分区剩余空间不足，需要约 ";
inline const char* const kNoRoomEnd = " MB 可用空间，未做任何修改！";
// The system backup's image would not fit on its drive; followed by the megabytes and kNoRoomEnd.
inline const char* const kNoRoomForBackup = "错误：备份所在分区剩余空间不足，需要约 ";
// The imaging tool backs up and restores NTFS partitions only.
inline const char* const kSystemNotNtfs =
    "错误：系统分区不是NTFS格式，本工具只能备份和还原NTFS格式的系统分区，未做任何修改！";
inline const char* const kBootMenuFailed = "错误：修改系统启动菜单失败，已恢复原来的启动菜单！";
inline const char* const kBootMenuNotRestored = "错误：修改系统启动菜单失败，原来的启动菜单未能恢复！";
// Followed by the files, each after a blank.
inline const char* const kFilesNotRestored = "错误：安装失败，已恢复启动菜单，但以下文件未能恢复原样，请手动删除或检查：";
}  // namespace stage_text

// What a flow needs from the program: the run state (folders, titles, the restore dialog's
// image; QuitRequested is read while tools run) and whether stand-in payloads may be staged.
struct StageContext {
    Platform& platform;
    const RunState& state;
    bool allowStandIns = false;  // the simulated PC and the explicit test mode only
};

struct StageOutcome {
    bool staged = false;        // the job, its files and the boot entry are all in place
    bool stageFailed = false;   // the program-wide StageFailed as this flow sets it
    bool labelChanged = false;  // statusText replaces the status label's text
    std::string statusText;
    // A failure the application's default error box shows (the job file could not be
    // written); the page action that started the flow ends there.
    std::string errorBox;
    // The restore found no image: the backup page goes back to its normal look.
    bool normalLook = false;
    // The staging got as far as its record: what a failure could not take back waits for a
    // cancel. A refusal before it changed nothing, so nothing pending needs looking for.
    bool recordBegun = false;
};

// The settings that tell the four flows apart.
struct StageSettings {
    const char* flow = "reinstall";  // its name in the staging record
    std::string imageFile;  // full path
    std::string imageCopy;  // the image file when the reinstall copied it from a CD or USB disk
    // The image's SHA-256 when it is already known (the catalogue's, checked after the
    // download); empty: the staging reads the image whole to note it.
    std::string imageSha256;
    JobKind job = JobKind::Restore;
    BootEntry entry;
    bool rewriteMbr = true;
    // Which of the failures that the old program knew set StageFailed; failures it did not
    // detect set it in every flow.
    bool payloadGen5SetsFailed = true;
    bool payloadGen6SetsFailed = true;
    bool generationSetsFailed = true;
};

StageSettings ReinstallSettings(const RunState& state, const std::string& imageFile);
StageSettings RestoreSettings(const RunState& state);
StageSettings SystemBackupSettings(const RunState& state);
StageSettings RestoreEntrySettings(const RunState& state, const std::string& menuSeconds);

// True for a full path "X:\..." that can go into the job's batch line unchanged and that
// Windows resolves as written: no control characters, none of " % & | < > ^ * ? : /
// behind the drive, no empty, "." or ".." part, no name ending in a dot or a blank, no
// device name (CON, NUL, COM1, ...), every character in code page 936, at most 259 bytes.
bool IsStageableImagePath(TextCodec& codec, const std::string& path);

// The staging steps shared by the flows. Everything that can be checked is checked before
// the first file is written; a failure after that puts back what the staging changed.
StageOutcome StageBootJob(StageContext& ctx, const StageSettings& settings);

// The install page's flow: the image imageFolder\imageFileName (SystemDir and
// SelectedImageFile), copied to the work drive first when it lies on a CD or USB disk.
// `catalogueSha256` is the image's digest as the catalogue gave it and the download page
// checked it (empty when none): the job then names that image, and no other, without
// reading it again.
StageOutcome StageReinstall(StageContext& ctx, const std::string& imageFolder, const std::string& imageFileName,
                            const std::string& catalogueSha256 = "");
// Restores RestoreImagePath at the next boot, from a copy on the work drive (as the
// reinstall makes it) when the image lies on a CD or USB disk.
StageOutcome StageRestore(StageContext& ctx);
// Dumps the Windows partition into SystemBakImage at the next boot; no MBR tool. Refused when
// the image would not fit on its drive (deploy/imaging_limits.h has the rule).
StageOutcome StageSystemBackup(StageContext& ctx);
// The system backup's refusals that need no disk numbers (a Windows partition that is not
// NTFS, an image drive without room), as the flow gives them: the backup page asks before it
// installs the restore entry, so that a backup that would be refused leaves no entry behind.
std::optional<StageOutcome> SystemBackupEarlyRefusal(StageContext& ctx);
// The lasting restore entry; menuSeconds is the backup page's Edit1 text (empty: the
// default of 5 seconds).
StageOutcome InstallRestoreEntry(StageContext& ctx, const std::string& menuSeconds);

}  // namespace qw
