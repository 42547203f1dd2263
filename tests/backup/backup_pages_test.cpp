// The wizard's personal-data step and the one-key page's left half on a simulated PC:
// toggles, status lines, links, backup and restore, and what they report.
#include <gtest/gtest.h>

#include "backup/personal_backup.h"
#include "backup_fixture.h"

namespace qw::test {
namespace {

// Drives the two backup pages by clicks on their labels and checks the copied files, the record,
// the captions and the logged dialogs. On the wizard page, toggles Label22, Label23 and Label25
// choose documents, favourites and desktops, and Label20 runs the backup. On the one-key page,
// Label50, Label53 and Label54 choose the same groups, Label48 backs up and Label59 restores. Both
// pages work on the same backup folders and the same record, so a backup made on one shows up in
// the other's status lines.
const std::string kRecord = std::string(kDataBak) + "\\bakt.ini";

TEST(BackupToggles, EachClickFlipsPicturesAndBox) {
    const struct {
        const char* label;
        const char* on;
        const char* off;
        const char* box;
    } cases[] = {
        {"Label22", "Image54", "Image53", "CheckBox1"}, {"Label23", "Image56", "Image55", "CheckBox2"},
        {"Label25", "Image59", "Image58", "CheckBox3"}, {"Label50", "Image79", "Image80", "CheckBox4"},
        {"Label53", "Image81", "Image85", "CheckBox5"}, {"Label54", "Image83", "Image86", "CheckBox6"},
    };
    // One PC serves all the rows, and each row leaves its box on. The "starts off" check therefore
    // also shows that earlier clicks did not touch another group's box.
    BackupPc pc;
    for (const auto& c : cases) {
        EXPECT_FALSE(pc.main.at(c.box).checked) << c.box << " starts off";
        // The third click proves that the toggle can be switched on again after being off.
        for (const bool on : {true, false, true}) {
            pc.main.Click(c.label);
            EXPECT_EQ(pc.main.at(c.box).checked, on) << c.label;
            EXPECT_EQ(pc.Visible(c.on), on) << c.label;
            EXPECT_EQ(pc.Visible(c.off), !on) << c.label;
        }
    }
}

// With nothing chosen, the wizard still goes on to the next page, whereas the one-key page stays
// as it was. Neither may create the record, since that would claim a backup.
TEST(WizardBackup, WithNoToggleItMovesOnAndWritesNothing) {
    BackupPc pc;
    pc.main.Click("Label20");
    EXPECT_TRUE(pc.Visible("ScrollBox4"));
    EXPECT_FALSE(pc.Exists(kRecord));
    pc.main.Click("Label48");
    EXPECT_FALSE(pc.Exists(kRecord));
    EXPECT_TRUE(pc.Visible("Label48"));
    EXPECT_FALSE(pc.Visible("Image82"));
}

TEST(WizardBackup, CopiesTheGroupsWritesTheRecordAndShowsTheStamp) {
    BackupPc pc;
    pc.Write(std::string(kDocs) + "\\report.doc", "doc");
    pc.Write(std::string(kDesk) + "\\note.txt", "note");
    pc.Write(std::string(kCommon) + "\\shared.lnk", "link");
    // The desktop toggle covers two folders, the user's desktop and the public one, each copied to
    // a backup folder of its own.
    pc.TurnOn({"Label22", "Label25"});
    pc.main.Click("Label20");
    EXPECT_EQ(pc.Read(std::string(kDataBak) + "\\我的文档\\report.doc"), "doc");
    EXPECT_EQ(pc.Read(std::string(kDataBak) + "\\用户桌面\\note.txt"), "note");
    EXPECT_EQ(pc.Read(std::string(kDataBak) + "\\公用桌面\\shared.lnk"), "link");
    EXPECT_FALSE(pc.Folder(std::string(kDataBak) + "\\收藏夹"));
    // Documents are stamped in [W] and desktops in [D]. [S] belongs to the favourites, which were
    // not chosen, so it stays without a key.
    EXPECT_EQ(pc.Read(kRecord), std::string("[W]\r\nd=") + kStamp + "\r\n[S]\r\n[D]\r\nd=" + kStamp + "\r\n");
    EXPECT_EQ(pc.Attributes(kRecord), kAttrHidden);
    EXPECT_TRUE(pc.Visible("ScrollBox4")) << "on to the catalogue page";
    EXPECT_FALSE(pc.Visible("ProgressBar1"));
    // The bar is hidden again but must have reached its end, so the steps counted beforehand match
    // the steps made.
    EXPECT_EQ(pc.main.at("ProgressBar1").position, pc.main.at("ProgressBar1").maximum);
    // Activating the form refreshes the status lines. The one-key page's Label49 and Label52 must
    // show the stamp as well, though the backup ran from the wizard.
    pc.main.FormActivate();
    for (const char* label : {"Label21", "Label49", "Label28", "Label52"})
        EXPECT_EQ(pc.main.at(label).caption, std::string("上一次备份时间：") + kStamp) << label;
    for (const char* label : {"Label27", "Label55"}) EXPECT_EQ(pc.main.at(label).caption, "备份状态：从未备份");
    EXPECT_EQ(pc.main.at("Label21").cursor, ui::Cursor::Hand);
}

TEST(WizardBackup, FilesLeftBehindAreReportedAndTheUserChooses) {
    for (const bool goOn : {false, true}) {
        BackupPc pc;
        pc.Write(std::string(kDocs) + "\\open.pst", "mail");
        pc.Write(std::string(kDocs) + "\\fine.txt", "fine");
        // The lock makes this one copy fail; fine.txt must still be copied, so one failure does
        // not end the run.
        pc.Lock({std::string(kDocs) + "\\open.pst"});
        // Only a Yes lets the wizard go on with files left behind. With no answer scripted, the
        // page must stay and show the problem.
        if (goOn) pc.sim().dialogs().ScriptAnswer(DialogAnswer::Yes);
        pc.TurnOn({"Label22"});
        pc.main.Click("Label20");
        EXPECT_EQ(pc.Read(std::string(kDataBak) + "\\我的文档\\fine.txt"), "fine");
        const auto questions = pc.EventLines("question");
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_NE(questions[0].find("有1项未能复制：C:\\Users\\user\\Documents\\open.pst（文件正被其他程序占用）"),
                  std::string::npos)
            << questions[0];
        EXPECT_EQ(pc.Visible("ScrollBox4"), goOn);
        if (!goOn) {
            EXPECT_TRUE(pc.Visible("Label29")) << "the page says what was left behind";
            EXPECT_EQ(pc.main.at("Label29").textColour, ui::kRed);
        }
    }
}

TEST(WizardBackup, AMissingShellFolderValueFallsBackAndANowhereFolderIsReported) {
    BackupPc pc(BackupProfile(R"("Favorites": "")"));
    pc.Write(std::string(kDocs) + "\\a.txt", "a");
    pc.Write(std::string(kFavs) + "\\site.url", "url");
    pc.TurnOn({"Label22", "Label23"});
    pc.sim().dialogs().ScriptAnswer(DialogAnswer::Yes);
    pc.main.Click("Label20");
    EXPECT_EQ(pc.Read(std::string(kDataBak) + "\\我的文档\\a.txt"), "a") << "the system's location serves";
    EXPECT_EQ(pc.Read(std::string(kDataBak) + "\\收藏夹\\site.url"), "url");
    // A Yes is scripted above, so a question would not have held the wizard up; this check proves
    // that none was asked.
    EXPECT_TRUE(pc.EventLines("question").empty());

    // Neither the value nor the system's location: the user is told.
    BackupPc lost(R"({"windows": {"major": 6, "minor": 1}, "environment": {"SystemDrive": "C:"},
      "program": "C:\\Tools\\qingwei.exe", "files": {"C:\\Tools\\qingwei.exe": "program"},
      "disks": [{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20}, {"letter": "D", "size_gb": 60, "free_gb": 20}]}]})");
    // This PC has no registry entries and no USERPROFILE, so both ways of finding the documents
    // fail.
    lost.TurnOn({"Label22"});
    lost.main.Click("Label20");
    const auto questions = lost.EventLines("question");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("“我的文档”文件夹（找不到位置）"), std::string::npos) << questions[0];
}

// Follows one documents folder through two backups and a restore. Both directions merge: files of
// the same name are replaced, and files found only on the receiving side stay.
TEST(OneKeyBackup, ASecondBackupReplacesAndKeepsAndARestoreMergesAndNeverDeletes) {
    BackupPc pc;
    const std::string docs = kDocs, bak = std::string(kDataBak) + "\\我的文档";
    pc.Write(docs + "\\keep.txt", "v1");
    pc.Write(docs + "\\gone.txt", "soon deleted");
    pc.Write(docs + "\\desktop.ini", "[.ShellClassInfo]");
    // Windows refuses a plain copy over a hidden file, so the second backup succeeds only if it
    // deals with the attributes of the desktop.ini copied by the first.
    pc.SetAttributes(docs + "\\desktop.ini", kAttrHidden | kAttrSystem);
    pc.TurnOn({"Label50"});
    pc.main.Click("Label48");
    EXPECT_EQ(pc.Read(bak + "\\keep.txt"), "v1");

    pc.Write(docs + "\\keep.txt", "v2");
    // Deleted on the PC only. The backup must keep its copy, and the restore at the end brings it
    // back.
    ASSERT_TRUE(pc.platform().fileOps.DeleteFile(docs + "\\gone.txt"));
    pc.main.Click("Label48");
    EXPECT_EQ(pc.Read(bak + "\\keep.txt"), "v2") << "replaced";
    EXPECT_EQ(pc.Read(bak + "\\gone.txt"), "soon deleted") << "kept";
    EXPECT_TRUE(pc.EventLines("message").empty()) << "the hidden desktop.ini was replaced too";
    EXPECT_EQ(pc.main.at("Label49").caption, std::string("上一次备份时间：") + kStamp);
    EXPECT_TRUE(pc.Visible("Label48"));
    EXPECT_TRUE(pc.Visible("Label61"));
    EXPECT_FALSE(pc.Visible("ProgressBar3"));

    pc.Write(docs + "\\new.txt", "only here");
    pc.Write(docs + "\\keep.txt", "v3");
    pc.main.Click("Label59");
    EXPECT_EQ(pc.Read(docs + "\\keep.txt"), "v2") << "the backup's file replaces";
    EXPECT_EQ(pc.Read(docs + "\\new.txt"), "only here") << "a restore never deletes";
    EXPECT_EQ(pc.Read(docs + "\\gone.txt"), "soon deleted");
}

// The one-key page has no next step to hold back, so it reports in a message where the wizard asks
// a question.
TEST(OneKeyBackup, LockedFilesAreReportedInAMessage) {
    BackupPc pc;
    pc.Write(std::string(kFavs) + "\\a.url", "a");
    pc.Lock({std::string(kFavs) + "\\a.url"});
    pc.TurnOn({"Label53"});
    pc.main.Click("Label48");
    const auto messages = pc.EventLines("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("a.url（文件正被其他程序占用）"), std::string::npos) << messages[0];
}

// The groups are chosen but no backup folders exist; the restore must leave the files alone and
// end without a message.
TEST(OneKeyRestore, AGroupWithoutBackupDoesNothing) {
    BackupPc pc;
    pc.Write(std::string(kDocs) + "\\a.txt", "a");
    pc.TurnOn({"Label50", "Label53", "Label54"});
    pc.main.Click("Label59");
    EXPECT_EQ(pc.Read(std::string(kDocs) + "\\a.txt"), "a");
    EXPECT_FALSE(pc.Visible("Label57"));
    EXPECT_TRUE(pc.EventLines("message").empty());
}

TEST(StatusRefresh, FollowsTheBackupFoldersNotTheRecord) {
    BackupPc pc;
    // The record has stamps for favourites and desktops, but only the user's desktop has a backup
    // folder. Favourites must therefore read as never backed up.
    pc.Write(kRecord, "[W]\r\n[S]\r\nd=2023/02/03  04:05\r\n[D]\r\nd=2023/06/07  08:09\r\n");
    pc.Write(std::string(kDataBak) + "\\用户桌面\\x", "x");
    pc.main.FormActivate();
    EXPECT_EQ(pc.main.at("Label27").caption, "备份状态：从未备份") << "the stamp alone does not count";
    EXPECT_EQ(pc.main.at("Label28").caption, "上一次备份时间：2023/06/07  08:09") << "one desktop is enough";
    EXPECT_EQ(pc.main.at("Label61").caption, kDataBak);
    EXPECT_EQ(pc.main.at("Label65").caption, "系统还没有使用本工具备份过！");
    // Label67 names the image's path even before the image exists; Label65 shows it only once the
    // file is there and the page has been refreshed.
    EXPECT_EQ(pc.main.at("Label67").caption, pc.state.SystemBakImage);
    pc.Write(pc.state.SystemBakImage, "image");
    pc.main.Click("Label5");  // the tab refreshes
    EXPECT_EQ(pc.main.at("Label65").caption, pc.state.SystemBakImage);
    EXPECT_TRUE(pc.main.at("Label65").font.underline);
}

TEST(BackupLinks, OpenTheFoldersThatExist) {
    BackupPc pc;
    const std::string desk = std::string(kDataBak) + "\\用户桌面";
    pc.Write(desk + "\\x", "x");
    // Of these seven labels only Label28 and Label61 have a folder to open. The others must do
    // nothing, and the events appear in the order of the clicks.
    for (const char* label : {"Label21", "Label27", "Label28", "Label49", "Label55", "Label61", "Label65"})
        pc.main.Click(label);
    EXPECT_EQ(pc.EventLines("open "), (std::vector<std::string>{desk, kDataBak}));
}

// Each link opens its backup folder itself, by the shell's default action, and starts no
// program: a folder handed to Explorer as its command line could be read as its switches.
TEST(BackupLinks, EachOpensItsFolderAsADocumentAndStartsNoProgram) {
    BackupPc pc;
    const std::string bak = kDataBak;
    for (const char* sub : {kDocumentsBackup, kFavoritesBackup, kCommonDesktopBackup, kUserDesktopBackup})
        pc.Write(bak + sub + "\\x", "x");
    pc.Write(pc.state.SystemBakImage, "image");
    // Label28 stands for both desktops and opens two folders, the public one first. Label65 and
    // Label67 open the folder that holds the system image, not the image.
    const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
        {"Label21", {bak + kDocumentsBackup}},
        {"Label49", {bak + kDocumentsBackup}},
        {"Label27", {bak + kFavoritesBackup}},
        {"Label55", {bak + kFavoritesBackup}},
        {"Label28", {bak + kCommonDesktopBackup, bak + kUserDesktopBackup}},
        {"Label61", {bak}},
        {"Label65", {pc.state.SystemBakDir}},
        {"Label67", {pc.state.SystemBakDir}},
    };
    for (const auto& [label, folders] : cases) {
        SCOPED_TRACE(label);
        // Clears what the previous link logged, so the comparison sees this click alone.
        pc.ClearEvents();
        pc.main.Click(label);
        EXPECT_EQ(pc.EventLines("open "), folders);
        EXPECT_EQ(pc.EventLines("run"), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace qw::test
