// The right half of the one-key page and its confirmation dialog TForm4 on a simulated PC:
// both dialog modes, cancel, browse, the seconds field, staging and the restart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "backup/backup_fixture.h"
#include "bootjob/efi_load_option.h"
#include "bootjob/uefi_names.h"
#include "deploy/cancel_staging.h"
#include "platform/sim/sim_firmware.h"

namespace qw::test {
namespace {

size_t Restarts(UiMachine& pc) { return pc.EventLines("run cmd /c shutdown /r /t 0 ").size(); }

// Plays the dialog: clicks these controls of TForm4 in turn.
void Answer(BackupPc& pc, std::vector<std::string> clicks) {
    pc.screen.onModal = [clicks](ui::Form& dialog) {
        for (const auto& c : clicks) dialog.Click(c);
    };
}

TEST(SystemBackupDialog, BackupModeWithAndWithoutAnEarlierImage) {
    BackupPc pc;
    Answer(pc, {"Label8"});
    const auto before = pc.Snapshot();
    pc.main.Click("Label69");
    const ui::ConfirmForm& d = pc.confirm;
    EXPECT_EQ(pc.TakeCalls().front(), "modal TForm4");
    EXPECT_EQ(d.at("Edit1").caption, pc.state.SystemBakImage);
    EXPECT_EQ(d.at("Label3").caption, "将C:盘系统备份到下面路径:");
    EXPECT_FALSE(d.at("Label7").visible);
    EXPECT_EQ(d.at("Label5").caption, "点击【立即备份】将会重启您的计算机进行备份！");
    EXPECT_EQ(d.at("Label6").caption, "点击【取消】则取消本操作！");
    EXPECT_EQ(d.at("Image1").picture, d.at("Image12").picture);
    for (const char* hidden : {"Label9", "Image8", "Label10", "Label2", "Image10"})
        EXPECT_FALSE(d.at(hidden).visible) << hidden;
    EXPECT_EQ(Restarts(pc), 0u);
    EXPECT_EQ(pc.Snapshot(), before) << "cancel changes nothing";

    pc.Write(pc.state.SystemBakImage, "image");
    tm local{};
    local.tm_year = 124, local.tm_mon = 0, local.tm_mday = 5, local.tm_hour = 1, local.tm_min = 7, local.tm_sec = 3;
    const timespec times[2] = {{timegm(&local), 0}, {timegm(&local), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, pc.machine().HostPath(pc.state.SystemBakImage)->c_str(), times, 0), 0);
    pc.main.Click("Label69");
    EXPECT_TRUE(d.at("Label7").visible);
    EXPECT_EQ(d.at("Label7").caption, "您的系统已经备份过了，上一次备份时间为：2024-1-5 9:7:3");
    EXPECT_EQ(d.at("Label5").caption, "点击【立即备份】重启计算机将会覆盖之前的备份！");
}

TEST(SystemBackupDialog, RestoreModeBrowsesAndTheModesFollowEachOtherInAnyOrder) {
    BackupPc pc;
    const ui::ConfirmForm& d = pc.confirm;
    pc.sim().dialogs().ScriptBrowse("D:\\images\\other.gho");
    Answer(pc, {"Label2", "Label2", "Label8"});  // a chosen file, then a cancelled browse
    pc.main.Click("Label68");
    EXPECT_EQ(d.at("Edit1").caption, "D:\\images\\other.gho") << "a cancelled browse keeps the path";
    EXPECT_EQ(d.at("Label9").bounds.left, d.at("Label4").bounds.left);
    EXPECT_EQ(d.at("Label9").bounds.top, d.at("Label4").bounds.top);
    for (const char* shown : {"Label9", "Image8", "Label10", "Label2", "Image10", "Label7"})
        EXPECT_TRUE(d.at(shown).visible) << shown;
    EXPECT_EQ(d.at("Image1").picture, d.at("Image13").picture);
    EXPECT_EQ(d.at("Label3").caption, "还原镜像的位置(路径不要存在中文或空格)：");
    EXPECT_EQ(pc.EventLines("browse ").size(), 2u);
    EXPECT_EQ(pc.EventLines("browse ").front(), "Files(*.GHO)|*.gho -> D:\\images\\other.gho");
    EXPECT_EQ(Restarts(pc), 0u);

    pc.main.Click("Label69");
    for (const char* hidden : {"Label9", "Image8", "Label10", "Label2", "Image10"})
        EXPECT_FALSE(d.at(hidden).visible) << hidden;
    EXPECT_EQ(d.at("Image1").picture, d.at("Image12").picture);
}

TEST(SystemBackupPage, AConfirmedBackupStagesAndRestartsWithOrWithoutTheLastingEntry) {
    for (const bool lasting : {true, false}) {
        BackupPc pc;
        if (!lasting) pc.main.Click("CheckBox7");
        Answer(pc, {"Label4"});
        pc.main.Click("Label69");
        EXPECT_EQ(pc.confirm.BackupConfirmed, 1);
        EXPECT_EQ(Restarts(pc), 1u) << lasting;
        EXPECT_EQ(pc.state.SkipExitPrompt, 1);
        EXPECT_EQ(pc.StoreText().find(kRestoreTitle) != std::string::npos, lasting) << pc.StoreText();
        EXPECT_FALSE(pc.Visible("Label70"));
        EXPECT_TRUE(pc.Visible("Label69"));
    }
}

TEST(SystemBackupPage, AFailedStagingKeepsItsTextAndDoesNotRestart) {
    const struct {
        const char* what;
        const char* button;
        std::vector<std::string> clicks;
        std::string seconds;
        const char* text;
    } cases[] = {
        {"a restore without image", "Label68", {"Label9"}, "5", "系统还没有使用本工具备份过！"},
        {"a backup with unusable seconds",
         "Label69",
         {"Label4"},
         "9x",
         "错误：启动菜单等待时间只能填写两位以内的数字，未做任何修改！"},
    };
    for (const auto& c : cases) {
        BackupPc pc;
        pc.main.EditChanged("Edit1", c.seconds);
        Answer(pc, c.clicks);
        pc.main.Click(c.button);
        EXPECT_EQ(Restarts(pc), 0u) << c.what;
        EXPECT_EQ(pc.state.SkipExitPrompt, 0) << c.what;
        EXPECT_TRUE(pc.Visible("Label70")) << c.what;
        EXPECT_EQ(pc.main.at("Label70").caption, c.text) << c.what;
        EXPECT_EQ(pc.main.at("Label70").textColour, ui::kRed) << c.what;
        for (const char* normal : {"Label69", "Label68"}) EXPECT_TRUE(pc.Visible(normal)) << c.what;
        for (const char* busy : {"Image91", "Image88"}) EXPECT_FALSE(pc.Visible(busy)) << c.what;
    }
}

// With the lasting entry asked for, a backup that would be refused is refused before the
// entry is staged: the click changes nothing at all.
TEST(SystemBackupPage, ABackupThatWouldBeRefusedStagesNoRestoreEntryEither) {
    std::string fat32 = BackupProfile();
    const std::string windows = R"("windows": true)";
    fat32.replace(fat32.find(windows), windows.size(), windows + R"(, "filesystem": "FAT32")");
    const struct {
        const char* what;
        std::string profile;
        std::string text;
    } cases[] = {
        {"a FAT32 Windows partition", fat32, stage_text::kSystemNotNtfs},
        // C: has 40 GiB in use: 20480 MiB of image and 64 MiB more.
        {"a work drive without room for the image", BackupProfile(R"("Personal": "C:\\Users\\user\\Documents")", R"("free_gb": 10)"),
         std::string(stage_text::kNoRoomForBackup) + "20544" + stage_text::kNoRoomEnd},
    };
    for (const auto& c : cases) {
        BackupPc pc{c.profile};
        ASSERT_TRUE(pc.main.at("CheckBox7").checked);
        Answer(pc, {"Label4"});
        const auto before = pc.Snapshot();
        pc.main.Click("Label69");
        EXPECT_EQ(Restarts(pc), 0u) << c.what;
        EXPECT_EQ(pc.main.at("Label70").caption, c.text) << c.what;
        EXPECT_TRUE(pc.Visible("Label70")) << c.what;
        EXPECT_EQ(pc.main.at("Label70").textColour, ui::kRed) << c.what;
        EXPECT_EQ(pc.StoreText().find(kRestoreTitle), std::string::npos) << c.what;
        EXPECT_TRUE(pc.Snapshot() == before) << c.what << ": the click changed the PC";
    }
}

TEST(SystemBackupPage, TheRestoreUsesTheChosenImage) {
    BackupPc pc;
    pc.Write("D:\\images\\other.gho", "image");
    pc.sim().dialogs().ScriptBrowse("D:\\images\\other.gho");
    Answer(pc, {"Label2", "Label9"});
    pc.main.Click("Label68");
    EXPECT_EQ(pc.state.RestoreImagePath, "D:\\images\\other.gho");
    EXPECT_EQ(Restarts(pc), 1u);
    EXPECT_NE(pc.Events().find("other.gho"), std::string::npos);
}

TEST(SystemBackupPage, TheSecondsFieldTakesTwoDigitsAtMost) {
    BackupPc pc;
    EXPECT_EQ(pc.main.at("Edit1").caption, "5");
    EXPECT_TRUE(pc.main.at("CheckBox7").checked);
    EXPECT_EQ(pc.main.at("CheckBox7").hint, "用于某些不能LBA寻址BIOS,一般不勾选此项");
    const struct {
        char key;
        const char* after;
    } keys[] = {{'a', "5"}, {'1', "51"}, {'2', "51"}, {8, "5"}, {8, ""}, {13, ""}, {'0', "0"}};
    for (const auto& k : keys) {
        pc.main.KeyPress("Edit1", k.key);
        EXPECT_EQ(pc.main.at("Edit1").caption, k.after) << int{k.key};
    }
}

}  // namespace
}  // namespace qw::test

namespace qw::test {
namespace {

std::string UefiProfile() {
    return DeployMachine::ReadHost(std::filesystem::path(QW_SOURCE_DIR) / "profiles" / "win11-uefi-nvme.json");
}

// On UEFI the entry waits in the firmware's boot menu: no seconds field, the way to reach it
// instead; the link that removes it takes the firmware entry and its files with it.
TEST(SystemBackupPage, OnUefiThePageSaysHowToReachTheEntryAndTheLinkRemovesIt) {
    UiMachine bios;
    EXPECT_TRUE(bios.Visible("Edit1"));
    EXPECT_EQ(bios.main.at("Label63").caption, "显示系统启动菜单的时间：     秒");

    UiMachine pc(UefiProfile());
    EXPECT_FALSE(pc.Visible("Edit1"));
    EXPECT_EQ(pc.main.at("Label63").caption, stage_text::kUefiRestoreEntryHowTo);
    sim::SimFirmware firmware(pc.machine());
    const auto variables = [&firmware] { return firmware.Names(); };
    const auto before = variables();
    StageContext ctx = pc.Context();
    ASSERT_TRUE(InstallRestoreEntry(ctx, "").staged);
    EXPECT_NE(variables(), before);

    ui::MainForm again(ui::MainFormContext{pc.platform(), pc.state, pc.screen, pc.share, pc.confirm, true});
    ASSERT_TRUE(again.at("Label102").visible);
    EXPECT_EQ(again.at("Label102").caption, cancel_text::kRemoveEntryLink);
    again.Click("Label102");
    EXPECT_EQ(again.at("Label70").caption.rfind(cancel_text::kEntryRemoved, 0), 0u) << again.at("Label70").caption;
    EXPECT_EQ(variables(), before);
    EXPECT_EQ(firmware.Read("BootOrder", bootjob::kEfiGlobalGuid).value.bytes, bootjob::EncodeUint16List({0}));
    EXPECT_FALSE(FindPendingStagings(pc.platform()).Any());
}

}  // namespace
}  // namespace qw::test
