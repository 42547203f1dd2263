// Every staging flow proven by booting the simulated PC it staged on.
#include <gtest/gtest.h>

#include "deploy_fixture.h"
#include "platform/sim/boot_simulator.h"
#include "platform/sim/fault_platform.h"
#include "platform/sim/boot_state.h"
#include "platform/sim/sim_image.h"

namespace qw {
namespace {

using sim::BootOnce;
using sim::BootOutcome;
using sim::BootReport;
using test::DeployMachine;

const sim::SimPartition& PartitionOf(DeployMachine& pc, char letter) {
    const sim::SimPartition* p = pc.machine().PartitionOfLetter(letter);
    if (!p) throw std::runtime_error(std::string("no partition for ") + letter);
    return *p;
}

// The volume's files and folders with attributes and content, one line each; the RAM
// system's own log, which each start appends to, left out.
std::vector<std::string> Files(DeployMachine& pc, char letter) {
    std::vector<std::string> out;
    for (const auto& e : sim::CaptureVolume(pc.machine(), PartitionOf(pc, letter)).entries)
        if (!EqualsIgnoreAsciiCase(e.path, "qwboot.log"))
            out.push_back(e.path + (e.folder ? "\\" : "") + " " + std::to_string(e.attributes) + " " + e.bytes);
    return out;
}

bool HasEntry(const std::vector<std::string>& files, const std::string& path) {
    for (const auto& f : files)
        if (EqualsIgnoreAsciiCase(f.substr(0, f.find(' ')), path)) return true;
    return false;
}

// An image of C: as it is now, plus one marker file, written to `path` on the machine.
void WriteSystemImage(DeployMachine& pc, const std::string& path, const std::string& marker) {
    sim::SimImage image;
    image.partitions.push_back(sim::CaptureVolume(pc.machine(), PartitionOf(pc, 'C')));
    image.partitions[0].entries.push_back({marker, false, kAttrArchive, "from the image"});
    pc.Write(path, sim::SerializeImage(image));
}

::testing::AssertionResult StartsWindows(const BootReport& r) {
    if (r.outcome == BootOutcome::Windows) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << r.Text();
}

::testing::AssertionResult RunsTheJob(const BootReport& r, const std::string& ramDisk = "one-shot") {
    if (r.outcome == BootOutcome::RamDisk && r.ramDisk == ramDisk && r.cloneDone && r.restartsAgain)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << r.Text();
}

struct ReinstallCase {
    const char* name;
    std::string profile;
    const char* loaderVolume;  // where the one-shot files and the job lie while staged
};

TEST(EndToEnd, ReinstallBootsIntoTheJobAndThenIntoTheNewSystem) {
    const ReinstallCase cases[] = {
        {"XP, boot.ini", test::XpProfile(), "disk0p1"},
        {"Windows 7 with a boot partition", test::Win7BootPartitionProfile(), "disk0p1"},
        {"Windows 7 on partition 1", test::Win7OnePartitionProfile(), "disk0p1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeployMachine pc{c.profile};
        const auto bootConfig = sim::BootConfigLines(pc.machine());
        WriteSystemImage(pc, pc.state.SystemDir + "\\new.gho", "new-system.txt");
        StageContext ctx = pc.Context();
        const StageOutcome out = StageReinstall(ctx, pc.state.SystemDir, "new.gho");
        ASSERT_TRUE(out.staged) << out.statusText;
        EXPECT_TRUE(pc.machine().TempLetters().empty());
        EXPECT_NE(sim::BootConfigLines(pc.machine()), bootConfig);
        const auto staged = pc.machine().dir() / "volumes" / c.loaderVolume;
        for (const char* f : {"Ghost.ba_", "Novari.ima", "nvldr"})
            EXPECT_TRUE(std::filesystem::exists(staged / f)) << f;
        EXPECT_EQ(pc.Exists("C:\\Ghost.ba_"), PartitionOf(pc, 'C').volumeId == c.loaderVolume);

        const BootReport job = BootOnce(pc.machine());
        ASSERT_TRUE(RunsTheJob(job));
        EXPECT_TRUE(HasEntry(Files(pc, 'C'), "new-system.txt"));
        EXPECT_EQ(sim::BootConfigLines(pc.machine()), bootConfig) << "the old boot menu is back";
        for (const auto& f : sim::CaptureFiles(pc.machine()))
            for (const auto& [path, state] : f.second)
                for (const char* gone : {"\\Novari.ima", "\\nvldr", "\\nvldr.mbr", "\\Ghost.ba_"})
                    EXPECT_FALSE(EqualsIgnoreAsciiCase(path, gone)) << f.first << path;

        EXPECT_TRUE(StartsWindows(BootOnce(pc.machine())));
    }
}

// The program closed during the countdown and started again: a second staging before the
// restart must not make the store copy carry the first one-time entry, and a lasting restore
// entry staged then must outlive the pending job's boot (unless the job itself replaces the
// partition that holds the menu, as a reinstall of XP's only partition does).
TEST(EndToEnd, StagingAgainBeforeTheRestartStillEndsInWindows) {
    struct Case {
        const char* name;
        std::string profile;
        bool backup;        // the pending job is a system backup, not a reinstall
        bool entrySurvives;
    };
    const Case cases[] = {
        {"XP, reinstall pending", test::XpProfile(), false, false},
        {"XP, backup pending", test::XpProfile(), true, true},
        {"Windows 7, reinstall pending", test::Win7BootPartitionProfile(), false, true},
        {"Windows 7, backup pending", test::Win7BootPartitionProfile(), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeployMachine pc{c.profile};
        const auto bootConfig = sim::BootConfigLines(pc.machine());
        WriteSystemImage(pc, pc.state.SystemDir + "\\new.gho", "new-system.txt");
        const auto stage = [&](StageContext& ctx) {
            return c.backup ? StageSystemBackup(ctx) : StageReinstall(ctx, pc.state.SystemDir, "new.gho");
        };
        StageContext ctx = pc.Context();
        ASSERT_TRUE(stage(ctx).staged);
        pc.Reopen();
        StageContext again = pc.Context();
        ASSERT_TRUE(stage(again).staged);
        ASSERT_TRUE(InstallRestoreEntry(again, "7").staged);

        ASSERT_TRUE(RunsTheJob(BootOnce(pc.machine())));
        EXPECT_EQ(HasEntry(Files(pc, 'C'), "new-system.txt"), !c.backup);
        EXPECT_TRUE(StartsWindows(BootOnce(pc.machine())));
        const auto menu = sim::BootConfigLines(pc.machine());
        const auto has = [&](const std::string& text) {
            for (const auto& l : menu)
                if (l.find(text) != std::string::npos) return true;
            return false;
        };
        EXPECT_FALSE(has(pc.state.ReinstallTitle)) << ::testing::PrintToString(menu);
        if (!c.entrySurvives) {
            EXPECT_EQ(menu, bootConfig);
            continue;
        }
        // The menu from before the stagings plus the restore entry, which still starts its RAM disk.
        EXPECT_TRUE(has(pc.state.RestoreTitle)) << ::testing::PrintToString(menu);
        EXPECT_TRUE(has("timeout=7") || has("timeout 7")) << ::testing::PrintToString(menu);
        const BootReport entry = BootOnce(pc.machine(), pc.state.RestoreTitle);
        EXPECT_EQ(entry.ramDisk, "restore-entry") << entry.Text();
    }
}

// A USB stick among the letters, before, between or behind the fixed volumes: the imaging
// tool runs with -nousb, and the job must still write C: (behind the boot partition) and
// dump C:, not the boot partition.
TEST(EndToEnd, AUsbStickAnywhereDoesNotMoveTheSystemPartition) {
    const std::string bootPartitionDisk = R"({"partitions": [{"size_gb": 0.1, "free_gb": 0.07},
        {"letter": "C", "size_gb": 60, "free_gb": 20}, {"letter": "D", "size_gb": 150, "free_gb": 90}]})";
    const std::string stick = R"({"bus": "usb", "removable": true, "partitions": [{"letter": "E", "size_gb": 8}]})";
    const std::string usbDisk = R"({"bus": "usb", "partitions": [{"size_gb": 0.1}, {"letter": "F", "size_gb": 500}]})";
    const std::string data = R"({"partitions": [{"letter": "G", "size_gb": 200, "free_gb": 100}]})";
    const std::string layouts[] = {
        "[" + bootPartitionDisk + "," + stick + "]",
        "[" + bootPartitionDisk + "," + usbDisk + "," + data + "]",
        "[" + stick + "," + bootPartitionDisk + "," + data + "]",
        "[" + bootPartitionDisk + "," + data + "," + usbDisk + "," + stick + "]",
    };
    for (const auto& disks : layouts) {
        SCOPED_TRACE(disks);
        for (const bool backup : {false, true}) {
            DeployMachine pc{test::Profile(6, disks)};
            const std::string system = PartitionOf(pc, 'C').volumeId;
            WriteSystemImage(pc, pc.state.SystemDir + "\\new.gho", "new-system.txt");
            StageContext ctx = pc.Context();
            const StageOutcome out = backup ? StageSystemBackup(ctx) : StageReinstall(ctx, pc.state.SystemDir, "new.gho");
            ASSERT_TRUE(out.staged) << out.statusText;
            const BootReport job = BootOnce(pc.machine());
            ASSERT_TRUE(RunsTheJob(job));
            // The clone names the Windows partition and nothing else.
            EXPECT_NE(job.Text().find(backup ? "= " + system + " (C:) dumped" : "= " + system + " (C:) loaded"),
                      std::string::npos)
                << job.Text();
            EXPECT_EQ(HasEntry(Files(pc, 'C'), "new-system.txt"), !backup);
            if (backup) {
                EXPECT_TRUE(pc.Exists(pc.state.SystemBakImage));
            }
            EXPECT_TRUE(StartsWindows(BootOnce(pc.machine())));
        }
    }
}

// XP keeps boot.ini plain here (neither hidden nor read-only): a second staging before the
// restart must not take the changed boot.ini for the copy the RAM disk puts back.
TEST(EndToEnd, XpWithAPlainBootIniStagedTwiceStillStartsWindows) {
    DeployMachine pc{test::XpProfile()};
    ASSERT_TRUE(pc.platform().fileOps.SetAttributes("C:\\boot.ini", kAttrArchive));
    const auto bootConfig = sim::BootConfigLines(pc.machine());
    WriteSystemImage(pc, "D:\\QWGhost\\System\\new.gho", "new-system.txt");
    for (int i = 0; i < 2; ++i) {
        StageContext ctx = pc.Context();
        ASSERT_TRUE(StageReinstall(ctx, "D:\\QWGhost\\System", "new.gho").staged);
    }
    EXPECT_EQ(pc.Read("C:\\boot.in_"), test::kXpBootIni);
    ASSERT_TRUE(RunsTheJob(BootOnce(pc.machine())));
    EXPECT_TRUE(StartsWindows(BootOnce(pc.machine())));
    EXPECT_EQ(sim::BootConfigLines(pc.machine()), bootConfig);
}

// A second staging that fails while a first one waits for its boot undoes only itself:
// the first job still runs, and afterwards nothing of either staging is left.
TEST(EndToEnd, AFailedSecondStagingKeepsTheFirstWhole) {
    for (const std::string& profile : {test::XpProfile(), test::Win7BootPartitionProfile()}) {
        SCOPED_TRACE(profile.substr(0, 40));
        DeployMachine pc{profile};
        const auto bootConfig = sim::BootConfigLines(pc.machine());
        WriteSystemImage(pc, "D:\\QWGhost\\System\\new.gho", "new-system.txt");
        StageContext ctx = pc.Context();
        ASSERT_TRUE(StageReinstall(ctx, "D:\\QWGhost\\System", "new.gho").staged);
        const auto staged = pc.Snapshot();
        const auto stagedConfig = sim::BootConfigLines(pc.machine());

        sim::FaultPlatform fault(pc.platform());
        // The last change of each family fails: boot.ini's title line, the store's device.
        fault.faults().failWriteProfileString = {"boot.ini"};
        fault.faults().fakeRun = {{"device partition=", 1}};
        StageContext second{fault.platform(), pc.state, true};
        const StageOutcome out = StageSystemBackup(second);
        EXPECT_FALSE(out.staged);
        EXPECT_EQ(out.statusText, stage_text::kBootMenuFailed);
        EXPECT_EQ(pc.Snapshot(), staged);
        EXPECT_EQ(sim::BootConfigLines(pc.machine()), stagedConfig);

        ASSERT_TRUE(RunsTheJob(BootOnce(pc.machine())));
        EXPECT_TRUE(HasEntry(Files(pc, 'C'), "new-system.txt"));
        EXPECT_TRUE(StartsWindows(BootOnce(pc.machine())));
        EXPECT_EQ(sim::BootConfigLines(pc.machine()), bootConfig);
        for (const char* f : {"Novari.ima", "nvldr", "nvldr.mbr", "Ghost.ba_", "boot.in_", "Boot\\BCD_"})
            for (const auto& d : pc.machine().profile().disks)
                for (const auto& p : d.partitions)
                    EXPECT_FALSE(sim::FileInVolume(pc.machine(), p, std::string("\\") + f)) << p.volumeId << " " << f;
    }
}

// A second staging whose job file cannot be moved to the boot partition must not pass the
// first staging's job there off as its own.
TEST(EndToEnd, ASecondJobThatDoesNotMoveIsNoSuccess) {
    DeployMachine pc{test::Win7BootPartitionProfile()};
    WriteSystemImage(pc, pc.state.SystemDir + "\\new.gho", "new-system.txt");
    StageContext ctx = pc.Context();
    ASSERT_TRUE(StageSystemBackup(ctx).staged);
    sim::FaultPlatform fault(pc.platform());
    fault.faults().failCopyFile = {"Ghost.ba_"};
    StageContext second{fault.platform(), pc.state, true};
    const StageOutcome out = StageReinstall(second, pc.state.SystemDir, "new.gho");
    EXPECT_FALSE(out.staged);
    EXPECT_EQ(out.statusText, stage_text::kExtractionFailed);
    // The first staging is whole again: its backup job runs.
    const BootReport job = BootOnce(pc.machine());
    ASSERT_TRUE(RunsTheJob(job));
    EXPECT_NE(job.jobLine->find("mode=pdump"), std::string::npos);
}

TEST(EndToEnd, AUsbImageIsCopiedToTheWorkDriveFirst) {
    DeployMachine pc{test::Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20},
                                                           {"letter": "D", "size_gb": 100, "free_gb": 80}]},
                                          {"bus": "usb", "removable": true, "partitions": [{"letter": "G"}]}])")};
    WriteSystemImage(pc, "G:\\win7.gho", "from-usb.txt");
    StageContext ctx = pc.Context();
    ASSERT_TRUE(StageReinstall(ctx, "G:", "win7.gho").staged);
    EXPECT_TRUE(pc.Exists("D:\\QWGhost\\System\\win7.gho"));
    const BootReport job = BootOnce(pc.machine());
    ASSERT_TRUE(RunsTheJob(job));
    EXPECT_TRUE(HasEntry(Files(pc, 'C'), "from-usb.txt"));
    EXPECT_TRUE(StartsWindows(BootOnce(pc.machine())));
}

TEST(EndToEnd, BackupThenRestoreRoundTripsTheSystemPartition) {
    for (const std::string& profile : {test::XpProfile(), test::Win7BootPartitionProfile()}) {
        DeployMachine pc{profile};
        const auto before = Files(pc, 'C');
        StageContext ctx = pc.Context();
        ASSERT_TRUE(StageSystemBackup(ctx).staged);
        EXPECT_TRUE(pc.EventLines("run \"C:\\Temp\\DSPT.EXE\"").empty()) << "the backup leaves the MBR alone";
        ASSERT_TRUE(RunsTheJob(BootOnce(pc.machine())));
        ASSERT_TRUE(pc.Exists(pc.state.SystemBakImage));
        ASSERT_TRUE(StartsWindows(BootOnce(pc.machine())));
        EXPECT_EQ(Files(pc, 'C'), before) << "the backup's boot leaves the system as it was";

        pc.Write("C:\\changed-after-backup.txt", "x");
        pc.Reopen();
        pc.state.RestoreImagePath = pc.state.SystemBakImage;
        StageContext again = pc.Context();
        ASSERT_TRUE(StageRestore(again).staged);
        ASSERT_TRUE(RunsTheJob(BootOnce(pc.machine())));
        EXPECT_EQ(Files(pc, 'C'), before);
        EXPECT_TRUE(StartsWindows(BootOnce(pc.machine())));
    }
}

TEST(EndToEnd, TheRestoreEntrySurvivesTheBackupsBootAndRestoresWhenChosen) {
    for (const std::string& profile : {test::XpProfile(), test::Win7BootPartitionProfile()}) {
        DeployMachine pc{profile};
        StageContext ctx = pc.Context();
        ASSERT_TRUE(InstallRestoreEntry(ctx, "4").staged);
        ASSERT_TRUE(StageSystemBackup(ctx).staged);
        ASSERT_TRUE(RunsTheJob(BootOnce(pc.machine())));
        const auto backedUp = Files(pc, 'C');

        // Only the restore entry is left; Windows is the default again.
        const auto config = sim::BootConfigLines(pc.machine());
        std::string text;
        for (const auto& l : config) text += l + "\n";
        EXPECT_NE(text.find(kRestoreTitle), std::string::npos) << text;
        EXPECT_EQ(text.find(kProductTitle), std::string::npos) << text;
        ASSERT_TRUE(StartsWindows(BootOnce(pc.machine())));

        pc.Write("C:\\changed-later.txt", "x");
        const BootReport restore = BootOnce(pc.machine(), std::string(kRestoreTitle));
        ASSERT_TRUE(RunsTheJob(restore, "restore-entry"));
        EXPECT_EQ(Files(pc, 'C'), backedUp);
        EXPECT_TRUE(StartsWindows(BootOnce(pc.machine())));
        // The entry stays for the next time.
        EXPECT_TRUE(RunsTheJob(BootOnce(pc.machine(), std::string(kRestoreTitle)), "restore-entry"));
    }
}

TEST(EndToEnd, AGptSystemDiskOnABiosPcIsRefusedUntouched) {
    // The BIOS names its disks by MBR signature, which a GPT disk does not give: the disk
    // cannot be placed in the firmware's order, and nothing is staged (UEFI is refused too).
    DeployMachine pc{test::Profile(6, R"([{"style": "gpt", "partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20},
                                                                           {"letter": "D", "size_gb": 100, "free_gb": 80}]}])")};
    WriteSystemImage(pc, pc.state.SystemDir + "\\new.gho", "new-system.txt");
    const auto files = pc.Snapshot();
    StageContext ctx = pc.Context();
    const StageOutcome out = StageReinstall(ctx, pc.state.SystemDir, "new.gho");
    EXPECT_FALSE(out.staged);
    EXPECT_EQ(out.statusText, stage_text::kDiskOrderUnknown);
    EXPECT_TRUE(pc.EventLines("run ").empty());
    EXPECT_EQ(pc.Snapshot(), files);
}

// The simulator has no boot files for generation 10; an unchanged machine is the proof.
TEST(EndToEnd, GenerationTenIsRefusedAndNothingChanges) {
    DeployMachine pc{test::Profile(10, R"([{"partitions": [{"letter": "C"}, {"letter": "D"}]}])")};
    WriteSystemImage(pc, pc.state.SystemDir + "\\new.gho", "new-system.txt");
    const auto before = pc.Snapshot();
    StageContext ctx = pc.Context();
    const StageOutcome out = StageReinstall(ctx, pc.state.SystemDir, "new.gho");
    EXPECT_EQ(out.statusText, stage_text::kUnsupportedWindows);
    EXPECT_EQ(pc.Snapshot(), before);
    EXPECT_TRUE(pc.EventLines("run ").empty());
}

}  // namespace
}  // namespace qw
