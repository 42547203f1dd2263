#include "deploy/bcd_route.h"
#include "deploy/boot_ini_entries.h"
#include "deploy/loader_root.h"
#include "deploy/mbr_rewrite.h"
#include "deploy/run_tool.h"

#include <gtest/gtest.h>

#include "deploy_fixture.h"

namespace qw {
namespace {

using test::DeployMachine;

const char* const kTitleCp936 = "\xC7\xE0\xCE\xAD\xD2\xBB\xBC\xFC\xD6\xD8\xD7\xB0\xCF\xB5\xCD\xB3";  // 青苇一键重装系统
const char* const kRestoreTitleCp936 =
    "\xC7\xE0\xCE\xAD\xD2\xBB\xBC\xFC\xBB\xB9\xD4\xAD\xCF\xB5\xCD\xB3";  // 青苇一键还原系统

// --- RunAndWait ------------------------------------------------------------------------------

class RunAndWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.Write("C:\\Tools\\probe.exe", "probe");
        pc.sim().processes().RegisterTool("probe.exe",
                                          [this](sim::SimMachine&, const std::string&, const std::string&) {
                                              directoryWhileRunning = pc.sim().processes().CurrentDirectory();
                                              return 7u;
                                          });
    }
    DeployMachine pc{test::Win7OnePartitionProfile()};
    std::string directoryWhileRunning;
    uint8_t quit = 0;
};

TEST_F(RunAndWaitTest, RunsInTheProgramsFolderAndReturnsToTheWindowsDrive) {
    const RunResult r = RunAndWait(pc.platform(), "\"C:\\Tools\\probe.exe\" /x", kWaitForever, kShowHidden, quit);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 7u);
    EXPECT_FALSE(r.Succeeded());
    EXPECT_EQ(directoryWhileRunning, "C:\\Tools\\");
    EXPECT_EQ(pc.sim().processes().CurrentDirectory(), "C:\\");
    EXPECT_GE(pc.sim().processes().pumps(), 1) << "messages go through while waiting";
}

TEST_F(RunAndWaitTest, AProgramThatCannotStartGivesNoExitCode) {
    const RunResult r = RunAndWait(pc.platform(), "\"C:\\Tools\\absent.exe\"", kWaitForever, kShowHidden, quit);
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_FALSE(r.Succeeded());
}

TEST_F(RunAndWaitTest, QuitStopsTheWaitWithoutAnOutcome) {
    quit = 1;
    const RunResult r = RunAndWait(pc.platform(), "\"C:\\Tools\\probe.exe\"", kWaitForever, kShowHidden, quit);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.finished);
    EXPECT_FALSE(r.Succeeded());
    const RunResult bounded = RunAndWait(pc.platform(), "\"C:\\Tools\\probe.exe\"", 5000, kShowHidden, quit);
    EXPECT_TRUE(bounded.finished) << "a bounded wait ignores the quit flag";
}

// --- boot.ini ----------------------------------------------------------------------------------

class BootIniTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pc.platform().fileOps.SetAttributes("C:\\boot.ini", kAttrProtected));
        journal = std::make_unique<StagingJournal>(pc.platform().fileOps, pc.platform().files);
    }
    DeployMachine pc{test::XpProfile()};
    std::unique_ptr<StagingJournal> journal;
};

TEST_F(BootIniTest, WriteIniValueOnlyWritesExistingFiles) {
    EXPECT_EQ(WriteIniValue(pc.platform(), "s", "k", "v", "C:\\none.ini"), 0);
    EXPECT_FALSE(pc.Exists("C:\\none.ini"));
    pc.Write("C:\\a.ini", "");
    EXPECT_EQ(WriteIniValue(pc.platform(), "s", "k", "v", "C:\\a.ini"), 1);
    EXPECT_EQ(pc.Read("C:\\a.ini"), "[s]\r\nk=v\r\n");
    ASSERT_TRUE(pc.platform().fileOps.SetAttributes("C:\\a.ini", kAttrReadOnly));
    EXPECT_EQ(WriteIniValue(pc.platform(), "s", "k", "w", "C:\\a.ini"), 0);
}

TEST_F(BootIniTest, EntriesPerKind) {
    const std::string oldIni = test::kXpBootIni;
    const std::string osLine = "multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP\" /fastdetect\r\n";
    struct Case {
        const char* name;
        BootEntry entry;
        const char* copy;
        std::string ini;
    } cases[] = {
        {"one-time",
         {EntryKind::OneTime, kProductTitle, "3", &kOneShotSet},
         "C:\\boot.in_",
         "[boot loader]\r\ntimeout=3\r\ndefault=C:\\nvldr\r\n[operating systems]\r\n" + osLine +
             "C:\\nvldr=" + kTitleCp936 + "\r\n"},
        {"restore entry, 12 s",
         {EntryKind::Lasting, kRestoreTitle, "12", &kRestoreEntrySet},
         "C:\\boot.rv",
         "[boot loader]\r\ntimeout=12\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n[operating "
         "systems]\r\n" +
             osLine + "C:\\rvldr=" + kRestoreTitleCp936 + "\r\n"},
        {"restore entry, empty seconds",
         {EntryKind::Lasting, kRestoreTitle, "", &kRestoreEntrySet},
         "C:\\boot.rv",
         "[boot loader]\r\ntimeout=\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n[operating "
         "systems]\r\n" +
             osLine + "C:\\rvldr=" + kRestoreTitleCp936 + "\r\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(pc.platform().fileOps.SetAttributes("C:\\boot.ini", kAttrArchive));
        ASSERT_TRUE(pc.platform().fileOps.WriteFile("C:\\boot.ini", oldIni));
        ASSERT_TRUE(pc.platform().fileOps.SetAttributes("C:\\boot.ini", kAttrProtected));
        (void)pc.platform().fileOps.SetAttributes(c.copy, kAttrArchive);
        (void)pc.platform().fileOps.DeleteFile(c.copy);

        EXPECT_TRUE(InstallBootIniEntry(pc.platform(), "C:", c.entry, *journal)) << c.name;
        EXPECT_EQ(pc.Read("C:\\boot.ini"), c.ini) << c.name;
        EXPECT_EQ(pc.Attributes("C:\\boot.ini"), kAttrProtected) << c.name;
        EXPECT_EQ(pc.Read(c.copy), oldIni) << c.name;
    }
}

// The copy of a one-time staging that still waits for its boot holds the menu from before
// it: a second staging keeps it whatever its attributes. A copy without a pending job is
// stale and is replaced, protected or not.
TEST(BootIniCopy, APendingCopyStaysAStaleOneIsReplaced) {
    struct Case {
        const char* name;
        uint32_t copyAttributes;
        bool pending;
        bool kept;
    };
    const Case cases[] = {
        {"pending, protected copy", kAttrProtected, true, true},
        {"pending, plain copy", kAttrArchive, true, true},
        {"stale, protected copy", kAttrProtected, false, false},
        {"stale, plain copy", kAttrArchive, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeployMachine pc{test::XpProfile()};
        pc.Write("C:\\boot.in_", "menu before the first staging");
        ASSERT_TRUE(pc.platform().fileOps.SetAttributes("C:\\boot.in_", c.copyAttributes));
        if (c.pending) {
            pc.Write("C:\\Novari.ima", "one-shot RAM disk");
            pc.Write("C:\\Ghost.ba_", "job");
        }
        StagingJournal journal(pc.platform().fileOps, pc.platform().files);
        EXPECT_TRUE(
            InstallBootIniEntry(pc.platform(), "C:", {EntryKind::OneTime, kProductTitle, "3", &kOneShotSet}, journal));
        EXPECT_EQ(pc.Read("C:\\boot.in_") == "menu before the first staging", c.kept);
        if (!c.kept) {
            EXPECT_EQ(pc.Read("C:\\boot.in_"), test::kXpBootIni);
        }
    }
}

TEST_F(BootIniTest, AMissingBootIniIsAFailureAndTheJournalUndoesTheRest) {
    ASSERT_TRUE(pc.platform().fileOps.SetAttributes("C:\\boot.ini", kAttrArchive));
    ASSERT_TRUE(pc.platform().fileOps.DeleteFile("C:\\boot.ini"));
    EXPECT_FALSE(
        InstallBootIniEntry(pc.platform(), "C:", {EntryKind::OneTime, kProductTitle, "3", &kOneShotSet}, *journal));
    EXPECT_TRUE(journal->Restore().empty());
    EXPECT_FALSE(pc.Exists("C:\\boot.ini"));
    EXPECT_FALSE(pc.Exists("C:\\boot.in_"));
}

// --- loader root -------------------------------------------------------------------------------

TEST(ChooseLoaderRoot, WindowsOnPartitionOneKeepsEverythingOnC) {
    DeployMachine pc{test::Win7OnePartitionProfile()};
    StagingJournal journal(pc.platform().fileOps, pc.platform().files);
    DiskMapper disks(pc.platform());
    pc.Write("C:\\Ghost.ba_", "job");
    const auto root = ChooseLoaderRoot(pc.platform(), disks, "C:", kOneShotSet, journal, BcdBootSectorRoute());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->root, "C:");
    EXPECT_FALSE(root->tempLetter);
    EXPECT_EQ(pc.Read("C:\\Ghost.ba_"), "job");
    EXPECT_TRUE(pc.machine().TempLetters().empty());
}

TEST(ChooseLoaderRoot, ABootPartitionGetsATemporaryLetterAndTheJob) {
    DeployMachine pc{test::Win7BootPartitionProfile()};
    StagingJournal journal(pc.platform().fileOps, pc.platform().files);
    DiskMapper disks(pc.platform());
    pc.Write("C:\\Ghost.RV_", "new job");
    const auto root = ChooseLoaderRoot(pc.platform(), disks, "C:", kRestoreEntrySet, journal, BcdBootSectorRoute());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->root, "Z:");
    EXPECT_TRUE(root->tempLetter);
    EXPECT_EQ(pc.machine().TempLetters().at('Z'), "\\Device\\Harddisk0\\Partition1");
    EXPECT_EQ(pc.Read("Z:\\Ghost.RV_"), "new job");
    EXPECT_FALSE(pc.Exists("C:\\Ghost.RV_"));

    ASSERT_TRUE(pc.platform().fileOps.SetAttributes("Z:\\Ghost.RV_", kAttrProtected));
    ReleaseLoaderRoot(pc.platform(), *root);
    EXPECT_TRUE(pc.machine().TempLetters().empty());

    // A second run replaces the protected job of the first.
    pc.Write("C:\\Ghost.RV_", "newer job");
    const auto again = ChooseLoaderRoot(pc.platform(), disks, "C:", kRestoreEntrySet, journal, BcdBootSectorRoute());
    ASSERT_TRUE(again);
    EXPECT_EQ(pc.Read(again->root + "\\Ghost.RV_"), "newer job");
    ReleaseLoaderRoot(pc.platform(), *again);
}

// --- MBR tool ----------------------------------------------------------------------------------

class MbrToolTest : public ::testing::Test {
protected:
    void Use(const std::string& profile) {
        pc = std::make_unique<DeployMachine>(profile);
        // Records what the file held when it was run.
        pc->sim().processes().RegisterTool(
            "dspt.exe", [this](sim::SimMachine& m, const std::string& line, const std::string& program) {
                ranBytes.push_back(pc->Read(program));
                return sim::RunSimMbrTool(m, line);
            });
    }
    std::unique_ptr<DeployMachine> pc;
    std::vector<std::string> ranBytes;
    uint8_t quit = 0;
};

TEST_F(MbrToolTest, RunsOnTheSystemDiskAndIsDeletedAfterwards) {
    Use(test::Win7OnePartitionProfile());
    DiskMapper disks(pc->platform());
    RewriteMbrCode(pc->platform(), disks, 'C', quit);
    EXPECT_EQ(pc->EventLines("run "), std::vector<std::string>{"\"C:\\Temp\\DSPT.EXE\" 0 /mbr /noback /y"});
    EXPECT_FALSE(pc->Exists("C:\\Temp\\DSPT.EXE"));
}

TEST_F(MbrToolTest, TakesTheSystemsOwnDiskNumberWhateverTheFirmwaresOrder) {
    // C: on Windows' disk 11, which the firmware starts first (the imaging tool's disk 1).
    std::string disks = "[";
    for (int d = 0; d < 11; ++d)
        disks += R"({"partitions": [{"letter": ")" + std::string(1, static_cast<char>('D' + d)) + R"("}]},)";
    disks += R"({"partitions": [{"letter": "C"}]}])";
    Use(test::Profile(6, disks));
    DiskMapper mapper(pc->platform());
    ASSERT_EQ(mapper.GetImagingDiskPartition('C').Text(), "1:1");
    RewriteMbrCode(pc->platform(), mapper, 'C', quit);
    EXPECT_EQ(pc->EventLines("run "), std::vector<std::string>{"\"C:\\Temp\\DSPT.EXE\" 11 /mbr /noback /y"});
}

TEST_F(MbrToolTest, ReusesOnlyAnIdenticalToolAndNeverRunsAnotherFile) {
    Use(test::Win7OnePartitionProfile());
    DiskMapper disks(pc->platform());
    const std::string embedded = test::StandInPayload("MBR", "MB");
    for (const std::string& found : {embedded, std::string("planted by someone else")}) {
        pc->Write("C:\\Temp\\DSPT.EXE", found);
        RewriteMbrCode(pc->platform(), disks, 'C', quit);
    }
    EXPECT_EQ(ranBytes, (std::vector<std::string>{embedded, embedded}));
}

TEST_F(MbrToolTest, GptDisksAreLeftAlone) {
    Use(test::Profile(6, R"([{"style": "gpt", "partitions": [{"letter": "C"}, {"letter": "D"}]}])"));
    DiskMapper disks(pc->platform());
    RewriteMbrCode(pc->platform(), disks, 'C', quit);
    EXPECT_TRUE(pc->EventLines("run ").empty());
    EXPECT_FALSE(pc->Exists("C:\\Temp\\DSPT.EXE"));
}

TEST_F(MbrToolTest, AToolThatCannotBeWrittenOnlyWarns) {
    Use(test::Win7OnePartitionProfile());
    pc->payloads.Remove("MBR", "MB");
    DiskMapper disks(pc->platform());
    RewriteMbrCode(pc->platform(), disks, 'C', quit);
    EXPECT_TRUE(pc->EventLines("run ").empty());
    EXPECT_EQ(pc->EventLines("message "),
              std::vector<std::string>{"warning 信息： 提示：程序加载库文件失败，请检查当前系统用户权限！"});
}

}  // namespace
}  // namespace qw
