#pragma once
// The staging's texts for the page's status label; the flows (deploy/staging.h) and the boot
// routes (deploy/boot_route.h) both give them.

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
// The system backup's image would go onto the Windows partition it dumps (the work drive is the
// only partition): the tool cannot write an image into the partition it reads.
inline const char* const kBackupNeedsOtherPartition =
    "错误：系统备份需要另一个分区或另一块硬盘来存放备份，本电脑只有系统分区，未做任何修改！";
// A load in place keeps only \QWGhost of the Windows partition: an image elsewhere on it would
// be removed before it is applied. Followed by the drive ("C:") and kImageOutsideKeptEnd.
inline const char* const kImageOutsideKeptHead = "错误：镜像文件在系统分区上时必须放在 ";
inline const char* const kImageOutsideKeptEnd =
    "\\QWGhost 文件夹中（安装时只保留该文件夹），请移到该文件夹或其他分区后再试，未做任何修改！";
// The partition, less the kept \QWGhost, cannot hold the expanded image: followed by the
// megabytes and kNoRoomInPlaceEnd.
inline const char* const kNoRoomInPlace = "错误：系统分区空间不足，就地安装需要约 ";
inline const char* const kNoRoomInPlaceEnd = " MB 空间，未做任何修改！";
// The image names no size of what it holds: no image the tool takes.
inline const char* const kImageSizeUnknown = "错误：无法读取镜像文件中系统的大小，它不是有效的系统镜像，未做任何修改！";
// The install page after a staging in place: followed by the folder ("C:\QWGhost") and kInPlaceKeptEnd.
inline const char* const kInPlaceKeptHead = "提示：重启后将在系统分区上直接安装，";
inline const char* const kInPlaceKeptEnd = " 中的镜像和资料备份会保留，其他文件将被清除。";
// UEFI PCs (deploy/uefi_route.h). A 32-bit Windows on UEFI means 32-bit firmware, which
// cannot start the 64-bit chain of the next start.
inline const char* const kUefi32Bit =
    "错误：本电脑是32位UEFI固件（UEFI启动的32位Windows），重启后运行的64位工具无法启动，未做任何修改！";
// Secure Boot on while db holds neither of Microsoft's third-party UEFI CAs (Secured-core PCs).
inline const char* const kSecureBootBlocksShim =
    "错误：本电脑开启了安全启动（Secure Boot），但固件只信任Windows自己的签名，重启后运行的工具无法启动。"
    "请在开机时进入固件设置（BIOS/UEFI设置），在安全启动选项中允许“Microsoft 第三方 UEFI CA”"
    "（Allow Microsoft 3rd Party UEFI CA），或关闭安全启动，再重试，未做任何修改！";
// The firmware variables cannot be read (or written) by this process.
inline const char* const kUefiVariablesUnreadable =
    "错误：无法读取或写入电脑的UEFI固件启动项，请以管理员身份运行本程序后重试，未做任何修改！";
// The one-key page on UEFI, where the seconds field stood: how the lasting entry is reached.
inline const char* const kUefiRestoreEntryHowTo =
    "开机时按启动菜单键（如 F12、F11、Esc）选择“青苇一键还原系统”，或在 Windows 设置的“恢复 → 高级启动 → 使用设备”中选择它";
// No EFI system partition found on the disk Windows starts from.
inline const char* const kNoEsp = "错误：找不到电脑启动用的EFI系统分区（ESP），未做任何修改！";
// Followed by the megabytes needed, kNoRoomOnEspMiddle, the megabytes free and kNoRoomOnEspEnd.
inline const char* const kNoRoomOnEspHead = "错误：EFI系统分区（ESP）剩余空间不足，启动文件需要约 ";
inline const char* const kNoRoomOnEspMiddle = " MB，现在只有 ";
inline const char* const kNoRoomOnEspEnd = " MB 可用，请清理该分区后再试，未做任何修改！";
// The firmware refused our entry or the variables around it: all of it was put back.
inline const char* const kUefiEntryFailed = "错误：无法写入UEFI固件启动项，已恢复原来的启动项和文件！";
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
// BitLocker: the RAM system's tools can neither read nor write into an encrypted volume; they
// can only format one. The texts naming a partition are put together in deploy/bitlocker_rules.
inline const char* const kSystemEncrypted =
    "错误：系统分区已用BitLocker加密，重启后运行的备份工具无法读取它。请先在Windows设置中关闭设备加密（BitLocker），再备份系统，未做任何修改！";
// Followed by the image's drive ("D:"), kImageEncryptedMiddle, where it can go instead and kImageEncryptedEnd.
inline const char* const kImageEncryptedHead = "错误：镜像文件所在的分区（";
inline const char* const kImageEncryptedMiddle = "）已用BitLocker加密，重启后运行的工具无法读取它。请把镜像文件放到";
// Where the image can go: kUnencryptedPlacesHead, drives ("E:、F:"), kUnencryptedPlacesEnd;
// kUnencryptedOther when no partition is known to take it.
inline const char* const kUnencryptedPlacesHead = "未加密的分区（如 ";
inline const char* const kUnencryptedPlacesEnd = "）";
inline const char* const kUnencryptedOther = "未加密的其他分区";
inline const char* const kImageEncryptedEnd = "后再试，未做任何修改！";
// The system backup's drive (and the restore entry's image, the same file): followed by the
// drive and kBackupTargetEncryptedEnd.
inline const char* const kBackupTargetEncryptedHead = "错误：备份所在的分区（";
inline const char* const kBackupTargetEncryptedEnd =
    "）已用BitLocker加密，重启后运行的备份工具无法写入它。请先在Windows设置中关闭该分区的BitLocker加密，再备份系统，未做任何修改！";
// The question before a reinstall or restore clears an encrypted Windows partition: "系统分区（"
// C: kClearEncryptionMiddle C: kClearEncryptionReinstallEnd or kClearEncryptionRestoreEnd.
inline const char* const kClearEncryptionHead = "系统分区（";
inline const char* const kClearEncryptionMiddle = "）已用BitLocker加密。继续后，";
inline const char* const kClearEncryptionReinstallEnd = "上的所有文件和加密都将被清除，新安装的Windows不再加密。确定继续吗？";
inline const char* const kClearEncryptionRestoreEnd = "上的所有文件和加密都将被清除，还原后的Windows不再加密。确定继续吗？";
// The answer was no (or the flow was not told it was yes): followed by the drive and kClearEncryptionDeclinedEnd.
inline const char* const kClearEncryptionDeclinedHead = "提示：系统分区（";
inline const char* const kClearEncryptionDeclinedEnd = "）已用BitLocker加密，没有确认清除它的加密，未做任何修改！";
// The partition the boot manager starts from is encrypted: the loader the entry starts could
// not find its RAM disk there. Windows itself keeps that partition unencrypted; followed by
// the drive and kLoaderRootEncryptedEnd.
inline const char* const kLoaderRootEncryptedHead = "错误：启动Windows的分区（";
inline const char* const kLoaderRootEncryptedEnd =
    "）已用BitLocker加密，重启时无法从它启动本工具，未做任何修改！";
inline const char* const kBootMenuFailed = "错误：修改系统启动菜单失败，已恢复原来的启动菜单！";
inline const char* const kBootMenuNotRestored = "错误：修改系统启动菜单失败，原来的启动菜单未能恢复！";
// Followed by the files, each after a blank.
inline const char* const kFilesNotRestored = "错误：安装失败，已恢复启动菜单，但以下文件未能恢复原样，请手动删除或检查：";
}  // namespace stage_text

}  // namespace qw
