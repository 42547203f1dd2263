// The flows on PCs with BitLocker-encrypted partitions: what is refused with which text and
// leaves the PC as it was, and that a reinstall or restore over an encrypted Windows partition
// stages only when told that the person agreed.
#include <gtest/gtest.h>

#include "deploy/bitlocker_rules.h"
#include "deploy/deploy_fixture.h"

namespace qw::test {
namespace {

std::string ShippedProfile(const std::string& name) {
    return DeployMachine::ReadHost(std::filesystem::path(QW_SOURCE_DIR) / "profiles" / name);
}

// The shipped Windows 10 BIOS PC (System Reserved, encrypted C:, plain D:), with `from` made `to`.
std::string Win10(const std::vector<std::pair<std::string, std::string>>& edits = {}) {
    std::string profile = ShippedProfile("win10-bios-bitlocker.json");
    for (const auto& [from, to] : edits) {
        const auto at = profile.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) profile.replace(at, from.size(), to);
    }
    return profile;
}
const std::pair<std::string, std::string> kPlainC = {R"("free_gb": 120, "bitlocker": true)", R"("free_gb": 120)"};
const std::pair<std::string, std::string> kEncryptedD = {R"("free_gb": 500, "label": "Data")",
                                                         R"("free_gb": 500, "label": "Data", "bitlocker": true)"};
// A third partition, plain unless told (an edit made before kEncryptedD).
std::pair<std::string, std::string> PartitionE(const std::string& more) {
    return {R"("label": "Data"})", R"("label": "Data"}, {"letter": "E", "size_gb": 100, "free_gb": 60)" + more + "}"};
}

enum class Flow { Reinstall, Restore, Backup, RestoreEntry };

StageOutcome Stage(DeployMachine& pc, Flow flow, bool agreed) {
    StageContext ctx = pc.Context();
    ctx.clearEncryptionAgreed = agreed;
    const std::string image = "D:\\images\\win10.gho";
    if (flow == Flow::Reinstall) return StageReinstall(ctx, "D:\\images", "win10.gho");
    if (flow == Flow::Restore) {
        pc.state.RestoreImagePath = image;
        return StageRestore(ctx);
    }
    if (flow == Flow::Backup) return StageSystemBackup(ctx);
    return InstallRestoreEntry(ctx, "5");
}

const char* const kBackupRefused =
    "错误：系统分区已用BitLocker加密，重启后运行的备份工具无法读取它。请先在Windows设置中关闭设备加密（BitLocker），再备份系统，未做任何修改！";
const char* const kDeclined = "提示：系统分区（C:）已用BitLocker加密，没有确认清除它的加密，未做任何修改！";
const char* const kReinstallQuestion =
    "系统分区（C:）已用BitLocker加密。继续后，C:上的所有文件和加密都将被清除，新安装的Windows不再加密。确定继续吗？";
const char* const kRestoreQuestion =
    "系统分区（C:）已用BitLocker加密。继续后，C:上的所有文件和加密都将被清除，还原后的Windows不再加密。确定继续吗？";
const char* const kImageOnD = "错误：镜像文件所在的分区（D:）已用BitLocker加密，重启后运行的工具无法读取它。";
const char* const kLoaderRootEncrypted = "错误：启动Windows的分区（C:）已用BitLocker加密，重启时无法从它启动本工具，未做任何修改！";
const char* const kBackupOnD =
    "错误：备份所在的分区（D:）已用BitLocker加密，重启后运行的备份工具无法写入它。请先在Windows设置中关闭该分区的BitLocker加密，再备份系统，未做任何修改！";

TEST(BitLockerStaging, RefusalsSayWhyAndChangeNothing) {
    const struct {
        const char* what;
        std::string profile;
        Flow flow;
        bool agreed;
        std::string text;
        std::string question;  // asked only where a yes would stage
    } cases[] = {
        {"a backup of encrypted C:", Win10(), Flow::Backup, false, kBackupRefused, ""},
        {"a backup of encrypted C:, agreed or not", Win10(), Flow::Backup, true, kBackupRefused, ""},
        {"the restore entry over encrypted C:", Win10(), Flow::RestoreEntry, true, kBackupRefused, ""},
        {"a reinstall over encrypted C: not agreed", Win10(), Flow::Reinstall, false, kDeclined, kReinstallQuestion},
        {"a restore over encrypted C: not agreed", Win10(), Flow::Restore, false, kDeclined, kRestoreQuestion},
        {"a reinstall from encrypted D:, E: plain", Win10({PartitionE(""), kPlainC, kEncryptedD}), Flow::Reinstall,
         false, std::string(kImageOnD) + "请把镜像文件放到未加密的分区（如 E:）后再试，未做任何修改！", ""},
        {"a restore from encrypted D: onto encrypted C:, agreed", Win10({PartitionE(""), kEncryptedD}), Flow::Restore,
         true, std::string(kImageOnD) + "请把镜像文件放到未加密的分区（如 E:）后再试，未做任何修改！", ""},
        {"a restore from encrypted D: onto encrypted C:, not agreed: no question before a refusal",
         Win10({PartitionE(""), kEncryptedD}), Flow::Restore, false,
         std::string(kImageOnD) + "请把镜像文件放到未加密的分区（如 E:）后再试，未做任何修改！", ""},
        {"a reinstall from encrypted D:, E: encrypted too", Win10({PartitionE(R"(, "bitlocker": true)"), kPlainC, kEncryptedD}),
         Flow::Reinstall, false, std::string(kImageOnD) + "请把镜像文件放到未加密的其他分区后再试，未做任何修改！", ""},
        {"a reinstall from encrypted D:, E: FAT32", Win10({PartitionE(R"(, "filesystem": "FAT32")"), kPlainC, kEncryptedD}),
         Flow::Reinstall, false, std::string(kImageOnD) + "请把镜像文件放到未加密的分区（如 E:）后再试，未做任何修改！", ""},
        {"a reinstall from encrypted D:, E: too full", Win10({{R"("label": "Data"})", R"("label": "Data"}, {"letter": "E", "size_gb": 100, "free_bytes": 10})"},
                kPlainC, kEncryptedD}),
         Flow::Reinstall, false, std::string(kImageOnD) + "请把镜像文件放到未加密的其他分区后再试，未做任何修改！", ""},
        {"a backup onto encrypted D:", Win10({kPlainC, kEncryptedD}), Flow::Backup, false, kBackupOnD, ""},
        // Windows never leaves this so (its boot manager's partition stays plain), but a PC
        // that did could not start the RAM disk from it.
        {"a reinstall, agreed, where encrypted C: holds the boot manager",
         Win10({{R"({"size_gb": 0.5, "free_gb": 0.45, "label": "System Reserved"},)", ""},
                {R"("free_gb": 120, "bitlocker": true)", R"("free_gb": 120, "bitlocker": true, "active": true)"}}),
         Flow::Reinstall, true, kLoaderRootEncrypted, ""},
        {"the restore entry with its image on encrypted D:", Win10({kPlainC, kEncryptedD}), Flow::RestoreEntry, false,
         kBackupOnD, ""},
    };
    for (const auto& c : cases) {
        DeployMachine pc(c.profile);
        pc.Write("D:\\images\\win10.gho", "image bytes");
        if (pc.platform().drives.DriveType('E') == kDriveFixed) pc.Write("E:\\keep.txt", "kept");
        const auto before = pc.Snapshot();
        const StageOutcome out = Stage(pc, c.flow, c.agreed);
        EXPECT_FALSE(out.staged) << c.what;
        EXPECT_EQ(out.statusText, c.text) << c.what;
        EXPECT_EQ(out.clearEncryptionQuestion, c.question) << c.what;
        EXPECT_FALSE(out.recordBegun) << c.what;
        EXPECT_TRUE(pc.Snapshot() == before) << c.what << ": the refusal changed the PC";
    }
}

// The question stands for the encryption only: a plain Windows partition is never asked
// about, and an encrypted one stages once the person agreed.
TEST(BitLockerStaging, AnEncryptedWindowsPartitionIsStagedOnlyWhenAgreed) {
    const struct {
        const char* what;
        std::string profile;
        Flow flow;
        bool agreed;
        bool staged;
    } cases[] = {
        {"a reinstall over plain C:", Win10({kPlainC}), Flow::Reinstall, false, true},
        {"a restore over plain C:", Win10({kPlainC}), Flow::Restore, false, true},
        {"a backup of plain C:", Win10({kPlainC}), Flow::Backup, false, true},
        {"a reinstall over encrypted C:, agreed", Win10(), Flow::Reinstall, true, true},
        {"a restore over encrypted C:, agreed", Win10(), Flow::Restore, true, true},
        {"a reinstall over encrypted C:, not agreed", Win10(), Flow::Reinstall, false, false},
    };
    for (const auto& c : cases) {
        DeployMachine pc(c.profile);
        pc.Write("D:\\images\\win10.gho", "image bytes");
        const auto before = pc.Snapshot();
        const StageOutcome out = Stage(pc, c.flow, c.agreed);
        EXPECT_EQ(out.staged, c.staged) << c.what << ": " << out.statusText;
        EXPECT_TRUE(out.clearEncryptionQuestion.empty() == (c.staged || c.agreed)) << c.what;
        EXPECT_EQ(pc.Snapshot() != before, c.staged) << c.what << ": the job's files";
    }
}

// The shipped Windows 11 PC is UEFI and encrypted: the UEFI route keeps the encryption's rules,
// and an image on the encrypted C: is refused before any question.
TEST(BitLockerStaging, TheWindows11NvmePcKeepsTheEncryptionRules) {
    for (const Flow flow : {Flow::Reinstall, Flow::Restore, Flow::Backup, Flow::RestoreEntry}) {
        DeployMachine pc(ShippedProfile("win11-nvme-bitlocker.json"));
        ASSERT_EQ(pc.platform().volumes.IsBitLockerVolume('C'), true);
        StageContext ctx = pc.Context();
        pc.Write("C:\\images\\win11.gho", "image bytes");
        pc.state.RestoreImagePath = "C:\\images\\win11.gho";
        const StageOutcome out = flow == Flow::Reinstall  ? StageReinstall(ctx, "C:\\images", "win11.gho")
                                 : flow == Flow::Restore  ? StageRestore(ctx)
                                 : flow == Flow::Backup   ? StageSystemBackup(ctx)
                                                          : InstallRestoreEntry(ctx, "5");
        EXPECT_FALSE(out.staged) << static_cast<int>(flow);
        EXPECT_NE(out.statusText.find("BitLocker"), std::string::npos) << out.statusText;
        EXPECT_TRUE(out.clearEncryptionQuestion.empty());
    }
}

// The backup page's early refusal knows the encryption too, so no restore entry is staged first.
TEST(BitLockerStaging, TheBackupsEarlyRefusalNamesTheEncryption) {
    const struct {
        std::string profile;
        std::string text;
    } cases[] = {{Win10(), kBackupRefused}, {Win10({kPlainC, kEncryptedD}), kBackupOnD}};
    for (const auto& c : cases) {
        DeployMachine pc(c.profile);
        StageContext ctx = pc.Context();
        const auto refused = SystemBackupEarlyRefusal(ctx);
        ASSERT_TRUE(refused) << c.text;
        EXPECT_EQ(refused->statusText, c.text);
    }
    DeployMachine plain(Win10({kPlainC}));
    StageContext ctx = plain.Context();
    EXPECT_FALSE(SystemBackupEarlyRefusal(ctx));
}

}  // namespace
}  // namespace qw::test
