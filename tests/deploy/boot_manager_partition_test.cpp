// The loader files go where the boot manager and its store are, wherever that partition lies
// on the disk: bought PCs keep a data or maker's recovery partition in front of it.
#include <gtest/gtest.h>

#include "deploy_fixture.h"
#include "platform/sim/boot_simulator.h"
#include "platform/sim/boot_state.h"
#include "platform/sim/sim_image.h"

namespace qw {
namespace {

using sim::BootOnce;
using sim::BootOutcome;
using test::DeployMachine;

const sim::SimPartition& PartitionOf(DeployMachine& pc, char letter) {
    const sim::SimPartition* p = pc.machine().PartitionOfLetter(letter);
    if (!p) throw std::runtime_error(std::string("no partition for ") + letter);
    return *p;
}

void WriteSystemImage(DeployMachine& pc, const std::string& path, const std::string& marker) {
    sim::SimImage image;
    image.partitions.push_back(sim::CaptureVolume(pc.machine(), PartitionOf(pc, 'C')));
    image.partitions[0].entries.push_back({marker, false, kAttrArchive, "from the image"});
    pc.Write(path, sim::SerializeImage(image));
}

bool OnC(DeployMachine& pc, const std::string& name) {
    for (const auto& e : sim::CaptureVolume(pc.machine(), PartitionOf(pc, 'C')).entries)
        if (EqualsIgnoreAsciiCase(e.path, name)) return true;
    return false;
}

struct Layout {
    const char* name;
    std::string profile;
    const char* bootVolume;  // where the boot manager, the store and so the loader files lie
};

// Windows 7 on a BIOS PC, the boot manager on the active partition.
const std::vector<Layout> kLayouts = {
    {"a data partition in front of C:, C: active", test::Win7DataInFrontProfile(), "disk0p2"},
    {"an unlettered recovery partition in front of C:, C: active",
     test::Profile(6, R"([{"partitions": [{"size_gb": 12, "free_gb": 2},
                         {"letter": "C", "size_gb": 60, "free_gb": 20, "active": true},
                         {"letter": "D", "size_gb": 150, "free_gb": 90}]}])"),
     "disk0p2"},
    {"an unlettered boot partition behind a recovery partition", test::Win7BootBehindRecoveryProfile(), "disk0p2"},
    {"a lettered boot partition behind a data partition",
     test::Profile(6, R"([{"partitions": [{"letter": "D", "size_gb": 150, "free_gb": 90},
                         {"letter": "E", "size_gb": 0.5, "free_gb": 0.3, "active": true},
                         {"letter": "C", "size_gb": 60, "free_gb": 20}]}])"),
     "disk0p2"},
};

// Every flow stages there, and the reinstall's boot runs the job and gives the old menu back.
TEST(BootManagerPartition, EveryFlowStagesWhereTheStoreIs) {
    for (const auto& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        DeployMachine pc{layout.profile};
        const auto menu = sim::BootConfigLines(pc.machine());
        WriteSystemImage(pc, pc.state.SystemDir + "\\new.gho", "new-system.txt");
        StageContext entry = pc.Context();
        const StageOutcome lasting = InstallRestoreEntry(entry, "7");
        ASSERT_TRUE(lasting.staged) << lasting.statusText;
        StageContext ctx = pc.Context();
        const StageOutcome out = StageReinstall(ctx, pc.state.SystemDir, "new.gho");
        ASSERT_TRUE(out.staged) << out.statusText;
        EXPECT_TRUE(pc.machine().TempLetters().empty());
        const auto staged = pc.machine().dir() / "volumes" / layout.bootVolume;
        for (const char* f : {"Ghost.ba_", "Novari.ima", "nvldr", "nvldr.mbr", "Boot/BCD_", "Ghost.RV_", "RV.ima"})
            EXPECT_TRUE(std::filesystem::exists(staged / f)) << f;

        const sim::BootReport job = BootOnce(pc.machine());
        ASSERT_EQ(job.outcome, BootOutcome::RamDisk) << job.Text();
        EXPECT_TRUE(job.cloneDone) << job.Text();
        EXPECT_TRUE(OnC(pc, "new-system.txt"));
        EXPECT_EQ(BootOnce(pc.machine()).outcome, BootOutcome::Windows);
        EXPECT_FALSE(std::filesystem::exists(staged / "Novari.ima"));
        // The lasting entry stays, unless the job replaced the very partition holding the menu.
        if (PartitionOf(pc, 'C').volumeId != layout.bootVolume) {
            EXPECT_NE(sim::BootConfigLines(pc.machine()), menu) << "the lasting entry stays";
        }

        StageContext backup = pc.Context();
        const StageOutcome b = StageSystemBackup(backup);
        EXPECT_TRUE(b.staged) << b.statusText;
    }
}

// Where the system's own word leads to no store, the usual layouts are looked at; where no
// partition holds one, the staging says so and changes nothing.
TEST(BootManagerPartition, TheStoreDecidesAndItsAbsenceIsTheReason) {
    {
        SCOPED_TRACE("a stale word of the system, a boot partition in front of C:");
        DeployMachine pc{test::Win7BootPartitionProfile()};
        pc.machine().profile().registry["HKEY_LOCAL_MACHINE\\SYSTEM\\Setup"]["SystemPartition"] = {
            kRegSz, std::string("\\Device\\HarddiskVolume3") + '\0'};
        pc.Write(pc.state.SystemDir + "\\new.gho", "image");
        StageContext ctx = pc.Context();
        const StageOutcome out = StageReinstall(ctx, pc.state.SystemDir, "new.gho");
        ASSERT_TRUE(out.staged) << out.statusText;
        EXPECT_TRUE(std::filesystem::exists(pc.machine().dir() / "volumes" / "disk0p1" / "Novari.ima"));
    }
    {
        SCOPED_TRACE("no store on any partition");
        DeployMachine pc{test::Win7DataInFrontProfile("", R"(, "boot_files": false)")};
        pc.Write("D:\\new.gho", "image");
        const auto before = pc.Snapshot();
        for (int flow = 0; flow < 3; ++flow) {
            StageContext ctx = pc.Context();
            const StageOutcome out = flow == 0   ? StageReinstall(ctx, "D:", "new.gho")
                                     : flow == 1 ? StageSystemBackup(ctx)
                                                 : InstallRestoreEntry(ctx, "7");
            EXPECT_FALSE(out.staged);
            EXPECT_EQ(out.statusText, stage_text::kNoBootManager) << flow;
            EXPECT_FALSE(out.recordBegun);
        }
        EXPECT_EQ(pc.Snapshot(), before);
    }
}

// The imaging tool runs with -nousb: a restore image on a USB disk is copied to the work drive
// as the reinstall's is, and the job reads the copy.
TEST(StageRestore, AnImageOnAUsbDiskIsCopiedToTheWorkDriveFirst) {
    DeployMachine pc{test::Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20},
                                                           {"letter": "D", "size_gb": 100, "free_gb": 80}]},
                                          {"bus": "usb", "removable": true, "partitions": [{"letter": "G"}]}])")};
    WriteSystemImage(pc, "G:\\Backup\\QWOSBAK.GHO", "from-usb.txt");
    pc.state.RestoreImagePath = "G:\\Backup\\QWOSBAK.GHO";
    pc.ClearEvents();
    StageContext ctx = pc.Context();
    const StageOutcome out = StageRestore(ctx);
    ASSERT_TRUE(out.staged) << out.statusText;
    EXPECT_EQ(pc.EventLines("copy-progress "),
              std::vector<std::string>{"复制 G:\\Backup\\QWOSBAK.GHO 到 D:\\QWGhost\\System\\QWOSBAK.GHO"});
    EXPECT_EQ(pc.Read("C:\\Ghost.ba_"),
              pc.StagedJob("Ghost.exe -nousb -clone,mode=pload,src=\"1:2\\QWGhost\\System\\QWOSBAK.GHO:1\",dst=1:1 -fro "
                           "-crcignore -sure -rb -fx -afile=\"GHOSTERR.TXT\""));
    const sim::BootReport job = BootOnce(pc.machine());
    ASSERT_EQ(job.outcome, BootOutcome::RamDisk) << job.Text();
    EXPECT_TRUE(job.cloneDone) << job.Text();
    EXPECT_TRUE(OnC(pc, "from-usb.txt"));
    EXPECT_EQ(BootOnce(pc.machine()).outcome, BootOutcome::Windows);
}

// Without a fixed drive to hold the copy, the refusal says where the image is.
TEST(StageRestore, AnImageOnAUsbDiskWithNowhereToCopyItIsRefusedForThat) {
    DeployMachine pc{test::Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20}]},
                                          {"bus": "usb", "removable": true, "partitions": [{"letter": "G"}]}])")};
    pc.Write("G:\\QWOSBAK.GHO", "image");
    pc.state.RestoreImagePath = "G:\\QWOSBAK.GHO";
    const auto before = pc.Snapshot();
    StageContext ctx = pc.Context();
    const StageOutcome out = StageRestore(ctx);
    EXPECT_FALSE(out.staged);
    EXPECT_NE(out.statusText, stage_text::kImageDiskUnknown);
    EXPECT_TRUE(out.statusText == stage_text::kNoWorkDrive || out.statusText == stage_text::kImageSizeUnknown)
        << out.statusText;
    EXPECT_EQ(pc.Snapshot(), before);
}

}  // namespace
}  // namespace qw
