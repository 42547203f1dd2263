// On the XP family the loader files and the boot menu go where NTLDR reads boot.ini: the boot
// disk's active partition, which is often not C: (an unlettered first partition, or a data
// partition Windows was installed behind).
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
    const char* bootVolume;  // the active partition: NTLDR, boot.ini and so the loader files
    const char* loaderKey;   // the entry's line in boot.ini
};

const std::vector<Layout> kLayouts = {
    {"an unlettered boot partition in front of C:", test::XpBootPartitionProfile(), "disk0p1", "C:\\nvldr"},
    {"D: in front of C: holds boot.ini", test::XpDataInFrontProfile(), "disk0p1", "C:\\nvldr"},
    {"C: itself holds boot.ini", test::XpProfile(), "disk0p1", "C:\\nvldr"},
};

// Every flow stages there, the job's boot runs it and puts boot.ini back, and C: is left as
// it was wherever it does not hold boot.ini.
TEST(XpBootPartition, EveryFlowStagesWhereNtldrReadsBootIni) {
    for (const auto& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        DeployMachine pc{layout.profile};
        const bool onC = PartitionOf(pc, 'C').volumeId == layout.bootVolume;
        WriteSystemImage(pc, "D:\\new.gho", "new-system.txt");
        StageContext entry = pc.Context();
        const StageOutcome lasting = InstallRestoreEntry(entry, "7");
        ASSERT_TRUE(lasting.staged) << lasting.statusText;
        const auto withEntry = sim::BootConfigLines(pc.machine());
        StageContext ctx = pc.Context();
        const StageOutcome out = StageReinstall(ctx, "D:", "new.gho");
        ASSERT_TRUE(out.staged) << out.statusText;
        EXPECT_TRUE(pc.machine().TempLetters().empty());
        const auto staged = pc.machine().dir() / "volumes" / layout.bootVolume;
        for (const char* f : {"Ghost.ba_", "Novari.ima", "nvldr", "boot.in_", "Ghost.RV_", "RV.ima", "rvldr", "boot.rv"})
            EXPECT_TRUE(std::filesystem::exists(staged / f)) << f;
        if (!onC) {
            for (const char* f : {"Ghost.ba_", "Novari.ima", "nvldr", "boot.ini", "boot.in_"}) EXPECT_FALSE(OnC(pc, f)) << f;
        }
        const std::string ini = DeployMachine::ReadHost(staged / "boot.ini");
        EXPECT_NE(ini.find(std::string("default=") + layout.loaderKey), std::string::npos) << ini;

        const sim::BootReport job = BootOnce(pc.machine());
        ASSERT_EQ(job.outcome, BootOutcome::RamDisk) << job.Text();
        EXPECT_TRUE(job.cloneDone) << job.Text();
        EXPECT_TRUE(OnC(pc, "new-system.txt"));
        EXPECT_EQ(BootOnce(pc.machine()).outcome, BootOutcome::Windows);
        EXPECT_FALSE(std::filesystem::exists(staged / "Novari.ima"));
        // The menu from before the reinstall, the lasting entry in it, unless the job replaced
        // the very partition holding boot.ini.
        if (!onC) {
            EXPECT_EQ(sim::BootConfigLines(pc.machine()), withEntry);
        }

        StageContext backup = pc.Context();
        const StageOutcome b = StageSystemBackup(backup);
        EXPECT_TRUE(b.staged) << b.statusText;
    }
}

// Where no partition the program can reach holds boot.ini beside NTLDR, every flow says so
// before it writes anything.
TEST(XpBootPartition, NoBootIniIsTheReasonGiven) {
    DeployMachine pc{test::XpBootPartitionProfile("", R"(, "boot_files": false)")};
    pc.Write("D:\\new.gho", "image");
    const auto before = pc.Snapshot();
    for (int flow = 0; flow < 3; ++flow) {
        SCOPED_TRACE(flow);
        StageContext ctx = pc.Context();
        const StageOutcome out = flow == 0   ? StageReinstall(ctx, "D:", "new.gho")
                                 : flow == 1 ? StageSystemBackup(ctx)
                                             : InstallRestoreEntry(ctx, "7");
        EXPECT_FALSE(out.staged);
        EXPECT_EQ(out.statusText, stage_text::kNoBootIni);
        EXPECT_FALSE(out.recordBegun);
    }
    EXPECT_EQ(pc.Snapshot(), before);
}

}  // namespace
}  // namespace qw
