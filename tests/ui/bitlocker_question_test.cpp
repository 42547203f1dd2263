// The one question before a reinstall or restore clears an encrypted Windows partition: asked
// on the install page and the one-key page's restore exactly when C: is encrypted, a no
// leaving the PC as it was, a yes staging; the backup is refused without a question.
#include <gtest/gtest.h>

#include "ui_fixture.h"

namespace qw::test {
namespace {

size_t Restarts(UiMachine& pc) { return pc.EventLines("run cmd /c shutdown /r /t 0 ").size(); }

std::string Win10(bool encrypted) {
    std::string profile =
        DeployMachine::ReadHost(std::filesystem::path(QW_SOURCE_DIR) / "profiles" / "win10-bios-bitlocker.json");
    const std::string mark = R"(, "bitlocker": true)";
    if (!encrypted) profile.erase(profile.find(mark), mark.size());
    return profile;
}

const char* const kReinstallQuestion =
    "系统分区（C:）已用BitLocker加密。继续后，C:上的所有文件和加密都将被清除，新安装的Windows不再加密。确定继续吗？";
const char* const kRestoreQuestion =
    "系统分区（C:）已用BitLocker加密。继续后，C:上的所有文件和加密都将被清除，还原后的Windows不再加密。确定继续吗？";
const char* const kDeclined = "提示：系统分区（C:）已用BitLocker加密，没有确认清除它的加密，未做任何修改！";

struct Case {
    const char* what;
    bool encrypted;
    std::optional<DialogAnswer> answer;  // nullopt: no question may be asked
};
const Case kCases[] = {
    {"plain C:", false, std::nullopt},
    {"encrypted C:, no", true, DialogAnswer::No},
    {"encrypted C:, yes", true, DialogAnswer::Yes},
};

// The questions the page asked, as the simulated PC logs them.
std::vector<std::string> Questions(UiMachine& pc) { return pc.EventLines("question "); }

TEST(BitLockerQuestion, TheInstallPageAsksOnlyAboutAnEncryptedWindowsPartition) {
    for (const Case& c : kCases) {
        UiMachine pc(Win10(c.encrypted));
        pc.Write(pc.state.SystemDir + "\\win10.gho", "image");
        pc.main.SelectedImageFile = "win10.gho";
        pc.main.Forward("ScrollBox7");
        if (c.answer) pc.sim().dialogs().ScriptAnswer(*c.answer);
        pc.ClearEvents();
        const auto before = pc.Snapshot();
        pc.main.Click("Button5");
        const bool staged = !c.answer || *c.answer == DialogAnswer::Yes;
        if (c.answer)
            EXPECT_EQ(Questions(pc), std::vector<std::string>{std::string("warning 信息: ") + kReinstallQuestion +
                                                               (staged ? " -> yes" : " -> no")})
                << c.what;
        else
            EXPECT_TRUE(Questions(pc).empty()) << c.what;
        EXPECT_EQ(pc.main.at("Timer3").enabled, staged) << c.what;
        EXPECT_EQ(pc.Visible("Image69"), staged) << c.what;
        EXPECT_EQ(pc.Visible("Image70"), !staged) << c.what;
        if (!staged) {
            EXPECT_EQ(pc.main.at("Label46").caption, kDeclined) << c.what;
            EXPECT_EQ(pc.main.at("Label46").textColour, ui::kRed) << c.what;
            EXPECT_TRUE(pc.Snapshot() == before) << c.what << ": a no changed the PC";
        }
        EXPECT_EQ(Restarts(pc), 0u) << c.what;
    }
}

TEST(BitLockerQuestion, TheRestoreAsksOnlyAboutAnEncryptedWindowsPartition) {
    for (const Case& c : kCases) {
        UiMachine pc(Win10(c.encrypted));
        pc.Write(pc.state.SystemBakImage, "image");
        pc.screen.onModal = [](ui::Form& dialog) { dialog.Click("Label9"); };
        if (c.answer) pc.sim().dialogs().ScriptAnswer(*c.answer);
        pc.ClearEvents();
        const auto before = pc.Snapshot();
        pc.main.Click("Label68");
        const bool staged = !c.answer || *c.answer == DialogAnswer::Yes;
        if (c.answer)
            EXPECT_EQ(Questions(pc), std::vector<std::string>{std::string("warning 信息: ") + kRestoreQuestion +
                                                               (staged ? " -> yes" : " -> no")})
                << c.what;
        else
            EXPECT_TRUE(Questions(pc).empty()) << c.what;
        EXPECT_EQ(Restarts(pc), staged ? 1u : 0u) << c.what;
        if (!staged) {
            EXPECT_EQ(pc.main.at("Label70").caption, kDeclined) << c.what;
            EXPECT_EQ(pc.main.at("Label70").textColour, ui::kRed) << c.what;
            EXPECT_TRUE(pc.Snapshot() == before) << c.what << ": a no changed the PC";
        }
    }
}

TEST(BitLockerQuestion, TheBackupOfAnEncryptedWindowsPartitionIsRefusedWithoutAQuestion) {
    for (const bool lasting : {true, false}) {
        UiMachine pc(Win10(true));
        if (!lasting) pc.main.Click("CheckBox7");
        pc.screen.onModal = [](ui::Form& dialog) { dialog.Click("Label4"); };
        pc.ClearEvents();
        const auto before = pc.Snapshot();
        pc.main.Click("Label69");
        EXPECT_TRUE(Questions(pc).empty()) << lasting;
        EXPECT_EQ(pc.main.at("Label70").caption, stage_text::kSystemEncrypted) << lasting;
        EXPECT_EQ(Restarts(pc), 0u) << lasting;
        EXPECT_TRUE(pc.Snapshot() == before) << lasting << ": the refusal changed the PC";
    }
}

}  // namespace
}  // namespace qw::test
