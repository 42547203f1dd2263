#pragma once
// Every text the boot-time screen shows. The payload build renders the glyphs of exactly the
// characters found here and in screen_draw.h (boot/screen/make-glyphs.py), so a text written
// anywhere else would show boxes.
namespace qw::boottime::screen_text {

inline constexpr const char* kInstalling = "正在安装系统";
inline constexpr const char* kBackingUp = "正在备份系统";
inline constexpr const char* kRestoring = "正在还原系统";
inline constexpr const char* kPreparing = "正在准备，请稍候";
inline constexpr const char* kRestarting = "正在重新启动";

inline constexpr const char* kCheckingImage = "正在检查镜像文件";
inline constexpr const char* kWritingPartition = "正在写入系统分区";
inline constexpr const char* kReadingPartition = "正在读取系统分区";

inline constexpr const char* kDone = "已完成，正在重新启动";
inline constexpr const char* kPowerCutNoticed = "上次运行被中断（可能断电），现在重新执行";

// A job that did not run, and what it left.
inline constexpr const char* kJobRefusedTitle = "任务没有执行";
inline constexpr const char* kJobUnreadable = "任务文件无法识别";
inline constexpr const char* kWindowsUntouched = "Windows 未被改动";
inline constexpr const char* kToolDidNotStart = "镜像工具无法启动";
inline constexpr const char* kToolRefused = "镜像工具拒绝执行这个任务";
inline constexpr const char* kEncrypted = "分区已用 BitLocker 加密，无法读写";
inline constexpr const char* kBackupUnfinished = "备份没有完成，两次都被中断";
inline constexpr const char* kTryAgainAtStart = "任务没有完成，重新启动后将再执行一次";
inline constexpr const char* kUntouched = "工具没有改动任何分区，Windows 未被改动";
inline constexpr const char* kImageLabel = "镜像文件：";
inline constexpr const char* kImageUnreadable = "镜像文件无法读取或已损坏";
inline constexpr const char* kTargetNotFound = "找不到任务指定的分区";
inline constexpr const char* kReturningToWindows = "将回到原来的 Windows";

// The choice after a job that stopped after it began writing, the last time.
inline constexpr const char* kWriteUnfinished = "系统分区只写入了一部分，现在无法正常启动";
inline constexpr const char* kImageIntact = "镜像文件完好，可以重新执行";
inline constexpr const char* kChoiceKeys = "按 R 键重新执行一次，按 Esc 键重新启动";
inline constexpr const char* kNobodyThere = "无人操作时将在 %d 分钟后重新启动";
inline constexpr const char* kRunningAgain = "正在重新执行";

}  // namespace qw::boottime::screen_text
