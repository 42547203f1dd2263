// What the personal backup and restore promise when things go wrong, on simulated PCs: a work
// drive with little free space, a backup folder inside a source, junctions, copies that break
// off, newer and read-only files on the PC.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup/personal_backup.h"
#include "backup_fixture.h"
#include "platform/sim/fault_platform.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;

// Puts the personal backup and restore under trouble and checks that no file is lost and that the
// person is told precisely what was left out. Most tests write files into a simulated PC, set
// their times or the free space, click the one-key page's labels and compare the full message
// text. The interrupted copies instead call RunBackup and RunRestore directly, through a platform
// that injects faults. The first two tests check the simulated disk itself, since the disk-full
// tests rest on its byte counts.
const std::string kRecord = std::string(kDataBak) + "\\bakt.ini";
const std::string kDocsBak = std::string(kDataBak) + "\\我的文档";

// The profile with C: given `cFree` and D: given `dFree` bytes of free space; copies use it up,
// files a test writes are part of what the profile's figure leaves out.
std::string SmallDrives(uint64_t cFree, uint64_t dFree, const std::string& shellFolders = R"("Personal": "C:\\Users\\user\\Documents",
                   "Favorites": "C:\\Users\\user\\Favorites", "Desktop": "C:\\Users\\user\\Desktop")") {
    // The whole member is passed in, so D: gets an exact "free_bytes" in place of the default
    // "free_gb".
    std::string profile = BackupProfile(shellFolders, R"("free_bytes": )" + std::to_string(dFree));
    const std::string c = R"("letter": "C", "size_gb": 60, "free_gb": 20)";
    // The text searched for must match the fixture's profile to the letter. If it is not found,
    // replace gets npos and throws std::out_of_range, so a change to the fixture's C: entry must
    // be made here too.
    profile.replace(profile.find(c), c.size(), R"("letter": "C", "size_gb": 60, "free_bytes": )" + std::to_string(cFree));
    return profile;
}

// Sets a file's last-write time on the host, `seconds` after a fixed moment.
void SetWritten(BackupPc& pc, const std::string& path, int seconds) {
    const auto host = pc.machine().HostPath(path);
    // In a helper, ASSERT_TRUE leaves only the helper; the calling test runs on, already marked as
    // failed.
    ASSERT_TRUE(host) << path;
    // The file clock's epoch is up to the library, so this moment stands for no particular date.
    // Only the distance between two files set this way matters.
    fs::last_write_time(*host, fs::file_time_type(std::chrono::seconds(1700000000 + seconds)));
}

// Takes the place of a page when a run is called directly: progress calls do nothing, and the
// latest status text is kept.
class QuietView : public BackupView {
public:
    void GroupStarted() override {}
    void Status(const std::string& text) override { last = text; }
    void FolderStarted(int, bool) override {}
    void Step() override {}
    void FolderDone() override {}
    std::string last;
};

TEST(SimFreeSpace, CopiesUseUpTheWorkDrivesFreeSpaceAndDeletesGiveItBack) {
    BackupPc pc(SmallDrives(20ull << 30, 100000));
    pc.Write("C:\\src\\a.bin", std::string(60000, 'a'));
    pc.Write("C:\\src\\b.bin", std::string(60000, 'b'));
    Platform& p = pc.platform();
    // Three ways to copy a file must all respect the same free space. Of 100000 bytes, a.bin takes
    // 60000, so b.bin with another 60000 fits only after a.bin is deleted.
    const struct {
        const char* what;
        std::function<bool()> copy;
    } cases[] = {
        {"folder copy", [&] { return p.folders.CopyReplacing("C:\\src\\b.bin", "D:\\b.bin") == CopyError::None; }},
        {"file copy", [&] { return p.fileOps.CopyFile("C:\\src\\b.bin", "D:\\b.bin", false); }},
        {"shell copy", [&] { return p.shell.CopyFileWithProgress("C:\\src\\b.bin", "D:\\b.bin", "t"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(p.folders.CopyReplacing("C:\\src\\a.bin", "D:\\a.bin"), CopyError::None);
        EXPECT_FALSE(c.copy()) << "60000 bytes do not fit into the 40000 left";
        EXPECT_FALSE(pc.Exists("D:\\b.bin"));
        // The other two calls only report success or failure, so the reason is checked through
        // CopyReplacing.
        EXPECT_EQ(p.folders.CopyReplacing("C:\\src\\b.bin", "D:\\b.bin"), CopyError::DiskFull);
        ASSERT_TRUE(p.fileOps.DeleteFile("D:\\a.bin"));
        EXPECT_TRUE(c.copy()) << "the room came back";
        // Empties the drive again, so the next case starts with the full 100000 bytes.
        ASSERT_TRUE(p.fileOps.DeleteFile("D:\\b.bin"));
    }
    // The drive's free space says the same.
    ASSERT_EQ(p.folders.CopyReplacing("C:\\src\\a.bin", "D:\\a.bin"), CopyError::None);
    const auto space = p.drives.FreeSpace('D');
    ASSERT_TRUE(space);
    // Free space is given in whole clusters of 4096 bytes: the 40000 bytes left make 9, and the
    // remainder is dropped.
    EXPECT_EQ(space->freeClusters, (100000u - 60000u) / 4096u);
}

// A failed copy straight onto a file costs the old file here: 2000 bytes do not fit into 1000, and
// old.txt is gone. That is the loss the InterruptedCopy tests expect the backup and the restore to
// prevent.
TEST(SimFreeSpace, AFailedCopyOverAFileLeavesNoFileAsCopyFileDoes) {
    BackupPc pc(SmallDrives(20ull << 30, 1000));
    pc.Write("D:\\old.txt", "old");
    pc.Write("C:\\big.bin", std::string(2000, 'x'));
    EXPECT_EQ(pc.platform().folders.CopyReplacing("C:\\big.bin", "D:\\old.txt"), CopyError::DiskFull);
    EXPECT_FALSE(pc.Exists("D:\\old.txt"));
}

// A full work drive: the run says it stopped, which folder is incomplete and how many files
// are missing, and which folders were not begun; no fresh stamp for what stopped.
TEST(BackupDiskFull, StopsWithATextThatSaysWhatIsMissingAndKeepsTheOldStamp) {
    const std::string oldStamp = "2023/02/03  04:05";
    const std::string oldRecord = "[W]\r\nd=" + oldStamp + "\r\n[S]\r\n[D]\r\nd=" + oldStamp + "\r\n";
    // Folders are taken in the order documents, favourites, user's desktop, public desktop. In the
    // first case a.txt uses 100 of the 150 bytes, so two documents are missing and three folders
    // are not begun. In the second the documents fit and get a fresh stamp, and the user's desktop
    // stops the run. Favourites are not named there, because they were not chosen.
    const struct {
        const char* what;
        std::vector<std::string> toggles;
        std::vector<std::string> files;  // 100 bytes each; the drive has room for 150
        std::string text;
        std::string documentsStamp;  // the desktops keep their old stamp in every case
    } cases[] = {
        {"documents first",
         {"Label50", "Label53", "Label54"},
         {std::string(kDocs) + "\\a.txt", std::string(kDocs) + "\\b.txt", std::string(kDocs) + "\\c.txt"},
         "备份已停止：D盘空间不足。“我的文档”（C:\\Users\\user\\Documents）没有备份完整，有2个文件未能复制。"
         "“收藏夹”、“桌面”中的“当前用户桌面”、“桌面”中的“公用桌面”没有备份。",
         oldStamp},
        {"the user's desktop",
         {"Label50", "Label54"},
         {std::string(kDocs) + "\\a.txt", std::string(kDesk) + "\\b.txt", std::string(kCommon) + "\\c.txt"},
         "备份已停止：D盘空间不足。“桌面”中的“当前用户桌面”（C:\\Users\\user\\Desktop）没有备份完整，有1个文件未能复制。"
         "“桌面”中的“公用桌面”没有备份。",
         kStamp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BackupPc pc(SmallDrives(20ull << 30, 150));
        for (const auto& f : c.files) pc.Write(f, std::string(100, 'x'));
        // The status lines show a stamp only for a group whose backup folder exists. These empty
        // files create the folders without taking up any room.
        pc.Write(kDocsBak + "\\earlier.txt", "");
        pc.Write(std::string(kDataBak) + "\\用户桌面\\earlier.txt", "");
        pc.Write(kRecord, oldRecord);
        pc.TurnOn(c.toggles);
        pc.main.Click("Label48");
        // EventLines gives back what follows the prefix, so the entry can be compared with the
        // whole text.
        const auto messages = pc.EventLines("message warning 信息: ");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.text);
        EXPECT_EQ(pc.main.at("Label49").caption, "上一次备份时间：" + c.documentsStamp);
        EXPECT_EQ(pc.main.at("Label52").caption, "上一次备份时间：" + oldStamp) << "no fresh stamp for what stopped";
    }
}

// a.txt fits into the 150 bytes and b.txt does not, so one file is missing. With no Yes scripted,
// the wizard stays on its page and the stop text stays in Label29.
TEST(BackupDiskFull, TheWizardAsksWithTheStopTextAndKeepsItOnThePage) {
    BackupPc pc(SmallDrives(20ull << 30, 150));
    pc.Write(std::string(kDocs) + "\\a.txt", std::string(100, 'a'));
    pc.Write(std::string(kDocs) + "\\b.txt", std::string(100, 'b'));
    pc.TurnOn({"Label22"});
    pc.main.Click("Label20");
    const std::string stop =
        "备份已停止：D盘空间不足。“我的文档”（C:\\Users\\user\\Documents）没有备份完整，有1个文件未能复制。";
    EXPECT_NE(pc.Events().find("question warning 信息: " + stop + "\r\n\r\n这些文件没有备份"), std::string::npos)
        << pc.Events();
    EXPECT_EQ(pc.main.at("Label29").caption, stop);
    EXPECT_FALSE(pc.Visible("ScrollBox4"));
    EXPECT_EQ(pc.platform().folders.ReadProfileString("w", "d", kRecord), "") << "no stamp for a stopped backup";
    pc.main.FormActivate();
    // The backup folder now exists but has no stamp in the record. That calls for a status of its
    // own, neither "never backed up" nor a date.
    EXPECT_EQ(pc.main.at("Label21").caption, "备份状态：上次备份没有完成");
}

TEST(RestoreDiskFull, TheRestoreSpeaksOfItself) {
    // In a restore it is C: that fills up. Of 250 bytes two files take 200, the third is missing,
    // and the favourites are not begun. The text must name C: and speak of restoring.
    BackupPc pc(SmallDrives(250, 20ull << 30));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) pc.Write(kDocsBak + "\\" + name, std::string(100, 'x'));
    pc.Write(std::string(kDataBak) + "\\收藏夹\\site.url", "url");
    pc.TurnOn({"Label50", "Label53"});
    pc.main.Click("Label59");
    const auto messages = pc.EventLines("message warning 信息: ");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "还原已停止：C盘空间不足。“我的文档”（C:\\Users\\user\\Documents）没有还原完整，有1个文件未能还原。"
              "“收藏夹”没有还原。");
}

// The backup folder lies inside a source when that source is the work drive's root.
TEST(BackupOwnFolder, IsNeverCopiedIntoItself) {
    // A source at the root of D: contains the backup folder, so copying it whole would descend
    // into its own target. "d:" checks that neither the case of the letter nor a missing backslash
    // hides this.
    const struct {
        const char* shellFolders;
        const char* toggle;
        const char* backupSub;
    } cases[] = {
        {R"("Personal": "D:\\")", "Label50", "\\我的文档"},
        {R"("Personal": "d:")", "Label50", "\\我的文档"},
        {R"("Desktop": "D:\\")", "Label54", "\\用户桌面"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shellFolders);
        BackupPc pc(BackupProfile(c.shellFolders));
        pc.Write("D:\\mine.txt", "mine");
        pc.Write("D:\\work\\plan.txt", "plan");
        pc.Write(pc.state.SystemBakImage, "image");
        pc.TurnOn({c.toggle});
        pc.main.Click("Label48");
        const std::string bak = std::string(kDataBak) + c.backupSub;
        EXPECT_EQ(pc.Read(bak + "\\mine.txt"), "mine");
        EXPECT_EQ(pc.Read(bak + "\\work\\plan.txt"), "plan");
        // Everything under QWGhost is left out, the system image written above included, while
        // other folders on the drive are still copied.
        EXPECT_FALSE(pc.Folder(bak + "\\QWGhost")) << "the work folder stays out";
        EXPECT_TRUE(pc.EventLines("message").empty());
    }
}

TEST(BackupLinks, JunctionsAreNotFollowedAndAreNamedButTheSystemsOwnPassQuietly) {
    // The extra members go in before "files", and the program's own entry follows the new ones.
    // "HS" marks My Music as hidden and system, like the junctions Windows makes itself.
    BackupPc pc([] {
        std::string profile = BackupProfile();
        const std::string files = R"("files": {)";
        profile.replace(profile.find(files), files.size(),
                        R"("junctions": {"C:\\Users\\user\\Documents\\Linked": "C:\\Elsewhere",
                                         "C:\\Users\\user\\Documents\\My Music": "C:\\Users\\user\\Music"},
                           "attributes": {"C:\\Users\\user\\Documents\\My Music": "HS"},
                           "files": {"C:\\Elsewhere\\far.txt": "far", "C:\\Users\\user\\Music\\song.mp3": "la", )");
        return profile;
    }());
    pc.Write(std::string(kDocs) + "\\near.txt", "near");
    pc.TurnOn({"Label50"});
    pc.main.Click("Label48");
    EXPECT_EQ(pc.Read(kDocsBak + "\\near.txt"), "near");
    // Neither junction is followed, but only Linked is named in the message, so its count is 1 and
    // not 2.
    EXPECT_FALSE(pc.Folder(kDocsBak + "\\Linked"));
    EXPECT_FALSE(pc.Folder(kDocsBak + "\\My Music"));
    const auto messages = pc.EventLines("message warning 信息: ");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "有1个链接文件夹（目录联接或符号链接）没有跟随，其中的文件未复制：C:\\Users\\user\\Documents\\Linked");
}

// A copy that breaks off, or a disk that fills up, leaves the file it was to replace whole:
// the backup's earlier copy and the person's own file alike.
TEST(InterruptedCopy, NeverDestroysTheFileItWasToReplace) {
    const struct {
        const char* what;
        bool restore;
        bool interrupt;  // else the disk fills up
    } cases[] = {
        {"backup broken off", false, true},
        {"backup on a full disk", false, false},
        {"restore broken off", true, true},
        {"restore on a full disk", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The drive written to has 300 bytes left. The incoming file has 400 bytes when the disk
        // is to fill up, and 10 when the copy is to break off, so lack of space cannot be the
        // cause there.
        BackupPc pc(c.restore ? SmallDrives(300, 20ull << 30) : SmallDrives(20ull << 30, 300));
        const std::string pcFile = std::string(kDocs) + "\\report.doc", bakFile = kDocsBak + "\\report.doc";
        // `kept` is the file about to be replaced: the PC's own in a restore, the earlier copy in
        // a backup.
        const std::string kept = c.restore ? pcFile : bakFile, incoming = c.restore ? bakFile : pcFile;
        pc.Write(kept, "the earlier version");
        pc.Write(incoming, std::string(c.interrupt ? 10 : 400, 'n'));
        SetWritten(pc, incoming, 100);
        SetWritten(pc, kept, 0);  // older, so the restore does not ask
        // Wraps the PC's platform, so the run meets the fault while the checks below read the
        // files through the PC itself.
        sim::FaultPlatform faulty(pc.platform());
        if (c.interrupt) faulty.faults().interruptCopy = {"report.doc"};
        QuietView view;
        const BackupRunResult r =
            c.restore ? RunRestore(faulty.platform(), pc.state, {true, false, false}, view)
                      : RunBackup(faulty.platform(), pc.state, {true, false, false}, BackupPage::OneKey, view);
        EXPECT_EQ(pc.Read(kept), "the earlier version");
        // The new content goes to a temporary name beside the target first, which is why the old
        // file survives; a failed run must also remove that temporary file.
        EXPECT_FALSE(pc.Exists(kept + kCopyTempSuffix)) << "no temporary file is left";
        ASSERT_EQ(r.report.skipped.size(), 1u);
        EXPECT_EQ(r.report.skipped[0].reason, c.interrupt ? CopyError::Other : CopyError::DiskFull);
        EXPECT_TRUE(SomethingNotCopied(r));
    }
}

TEST(InterruptedCopy, ALeftoverTemporaryFileIsNeitherCopiedNorInTheWay) {
    BackupPc pc;
    pc.Write(std::string(kDocs) + "\\a.txt", "new");
    // Two leftovers: one in the backup under the very name this run needs, and one among the
    // documents. The first must be written over and disappear, and the second must not be taken
    // for a person's file.
    pc.Write(kDocsBak + "\\a.txt" + kCopyTempSuffix, "half");
    pc.Write(std::string(kDocs) + "\\b.txt" + kCopyTempSuffix, "half of another run");
    pc.TurnOn({"Label50"});
    pc.main.Click("Label48");
    EXPECT_EQ(pc.Read(kDocsBak + "\\a.txt"), "new");
    EXPECT_FALSE(pc.Exists(kDocsBak + "\\a.txt" + kCopyTempSuffix));
    EXPECT_FALSE(pc.Exists(kDocsBak + "\\b.txt" + kCopyTempSuffix));
}

// Before a restore replaces anything, the files newer on the PC are listed; keeping them is
// the default answer.
TEST(RestoreNewerFiles, AreListedFirstAndKeptUnlessThePersonSaysReplace) {
    const struct {
        DialogAnswer answer;
        const char* expected;
        bool keptNamed;
    } cases[] = {
        {DialogAnswer::Yes, "edited on the PC", true},
        {DialogAnswer::No, "from the backup", false},
    };
    for (const auto& c : cases) {
        BackupPc pc;
        const std::string newer = std::string(kDocs) + "\\newer.txt", older = std::string(kDocs) + "\\older.txt";
        pc.Write(kDocsBak + "\\newer.txt", "from the backup");
        pc.Write(kDocsBak + "\\older.txt", "from the backup");
        pc.Write(newer, "edited on the PC");
        pc.Write(older, "older on the PC");
        // The backup's files are at 100 s. The PC's newer.txt at 200 is later and must be asked
        // about; older.txt at 50 is earlier and is replaced under either answer.
        SetWritten(pc, kDocsBak + "\\newer.txt", 100);
        SetWritten(pc, newer, 200);
        SetWritten(pc, kDocsBak + "\\older.txt", 100);
        SetWritten(pc, older, 50);
        pc.sim().dialogs().ScriptAnswer(c.answer);
        pc.TurnOn({"Label50"});
        pc.main.Click("Label59");
        const auto questions = pc.EventLines("question question 信息: ");
        ASSERT_EQ(questions.size(), 1u);
        // Events are split at line feeds, so the question's first line keeps its carriage return.
        // The rest of the question is looked up in the whole log.
        EXPECT_EQ(questions[0], "电脑上有1个文件比备份中的同名文件更新：\r");
        EXPECT_NE(pc.Events().find(newer + "\r\n\r\n选择“是”保留电脑上这些较新的文件（推荐）；\r\n"
                                           "选择“否”用备份中较旧的文件替换它们。"),
                  std::string::npos);
        EXPECT_EQ(pc.Read(newer), c.expected);
        EXPECT_EQ(pc.Read(older), "from the backup") << "an older file is replaced without asking";
        // Comparing the two truth values covers both answers: Yes must give exactly this message,
        // and No must not.
        EXPECT_EQ(pc.EventLines("message warning 信息: ") ==
                      std::vector<std::string>{"保留了电脑上较新的1个文件，没有用备份中的文件替换。"},
                  c.keptNamed);
    }
}

TEST(RestoreReadOnly, APersonsReadOnlyFileIsLeftAndNamed) {
    BackupPc pc;
    const std::string file = std::string(kDocs) + "\\signed.pdf";
    pc.Write(kDocsBak + "\\signed.pdf", "from the backup");
    pc.Write(file, "the person's");
    // The PC's file is older than the backup's, so the question about newer files does not arise
    // and the read-only bit alone protects it.
    SetWritten(pc, file, 0);
    SetWritten(pc, kDocsBak + "\\signed.pdf", 100);
    pc.SetAttributes(file, kAttrReadOnly | kAttrArchive);
    pc.TurnOn({"Label50"});
    pc.main.Click("Label59");
    EXPECT_EQ(pc.Read(file), "the person's");
    EXPECT_EQ(pc.Attributes(file), kAttrReadOnly | kAttrArchive) << "its read-only bit stays";
    const auto messages = pc.EventLines("message warning 信息: ");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "有1项未能复制：" + file + "（电脑上的同名文件是只读文件，未替换）");
}

}  // namespace
}  // namespace qw::test
