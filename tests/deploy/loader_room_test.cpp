// The loader root must take the whole set: a partition without room is refused before
// anything is written, and a payload file that does not hold its payload's bytes (a write cut
// short, an earlier run's file that stayed) never passes for laid down.
#include <gtest/gtest.h>

#include "deploy/boot_ini_route.h"
#include "deploy/loader_room.h"
#include "deploy_fixture.h"
#include "platform/sim/boot_simulator.h"
#include "platform/sim/boot_state.h"
#include "platform/sim/fault_platform.h"

namespace qw {
namespace {

using test::DeployMachine;
namespace text = stage_text;

std::string XpWithFreeBytes(uint64_t freeBytes) {
    return test::Profile(5,
                         R"([{"partitions": [{"letter": "C", "size_gb": 20, "free_bytes": )" +
                             std::to_string(freeBytes) + R"(}, {"letter": "D", "size_gb": 60, "free_gb": 40}]}])",
                         ", \"C:\\\\boot.ini\": " + nlohmann::json(std::string(test::kXpBootIni)).dump());
}

std::string Win7BootPartitionWithFreeBytes(uint64_t freeBytes) {
    return test::Profile(6, R"([{"partitions": [{"size_gb": 0.1, "free_bytes": )" + std::to_string(freeBytes) +
                                R"(}, {"letter": "C", "size_gb": 60, "free_gb": 20},
                                       {"letter": "D", "size_gb": 150, "free_gb": 90}]}])");
}

TEST(LoaderRootRoom, ARootWithoutRoomIsRefusedBeforeAnythingIsWritten) {
    const struct {
        const char* name;
        std::string profile;
    } cases[] = {
        {"XP: the system drive", XpWithFreeBytes(64 * 1024)},
        {"Windows 7: the unlettered boot partition, asked under a temporary letter", Win7BootPartitionWithFreeBytes(64 * 1024)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeployMachine pc{c.profile};
        pc.Write(pc.state.SystemDir + "\\new.gho", "image");
        const auto before = pc.Snapshot();
        const auto bootConfig = sim::BootConfigLines(pc.machine());
        StageContext ctx = pc.Context();
        const StageOutcome out = StageReinstall(ctx, pc.state.SystemDir, "new.gho");
        EXPECT_FALSE(out.staged);
        EXPECT_TRUE(out.stageFailed);
        EXPECT_FALSE(out.recordBegun);
        EXPECT_EQ(out.statusText, std::string(text::kNoRoomForBootFiles) + "2" + text::kNoRoomEnd);
        EXPECT_EQ(pc.Snapshot(), before);
        EXPECT_EQ(sim::BootConfigLines(pc.machine()), bootConfig);
        EXPECT_TRUE(pc.machine().TempLetters().empty());
    }
}

TEST(LoaderRootRoom, FilesOfAnEarlierRunCountAsRoomTheyGiveBack) {
    DeployMachine pc{XpWithFreeBytes(16 * 1024 * 1024)};
    DiskMapper disks(pc.platform());
    const auto empty = BootIniRoute().LoaderRootRoom(pc.platform(), disks, kOneShotSet, 'C');
    ASSERT_TRUE(empty);
    // A large stale image is replaced by the small payload: it needs nothing more than the slack.
    pc.Write("C:\\Novari.ima", std::string(3 * 1024 * 1024, 'x'));
    pc.Write("C:\\nvldr", std::string(8192, 'x'));
    const auto replacing = BootIniRoute().LoaderRootRoom(pc.platform(), disks, kOneShotSet, 'C');
    ASSERT_TRUE(replacing);
    EXPECT_LT(replacing->neededBytes, empty->neededBytes);
    EXPECT_EQ(replacing->freeBytes, empty->freeBytes);
}

TEST(LoaderRootRoom, ThePayloadsSizeDecides) {
    DeployMachine pc{XpWithFreeBytes(8 * 1024 * 1024)};
    pc.payloads.Put("NT5", "IMA", std::string(12 * 1024 * 1024, 'i'));
    pc.Write(pc.state.SystemDir + "\\new.gho", "image");
    StageContext ctx = pc.Context();
    const StageOutcome out = StageReinstall(ctx, pc.state.SystemDir, "new.gho");
    EXPECT_FALSE(out.staged);
    EXPECT_EQ(out.statusText, std::string(text::kNoRoomForBootFiles) + "14" + text::kNoRoomEnd);
}

TEST(LaidDownPayloads, AFileThatDoesNotHoldItsPayloadIsNoLaidDownFile) {
    const struct {
        const char* name;
        std::function<void(sim::Faults&, DeployMachine&)> inject;
    } cases[] = {
        {"the earlier run's image stays: the new one cannot be written",
         [](sim::Faults& f, DeployMachine&) { f.failWriteFile.push_back("Novari.ima"); }},
        {"the image's payload is missing from the program",
         [](sim::Faults& f, DeployMachine&) { f.hideResources.push_back({"nt5", "ima"}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeployMachine pc{test::Win7OnePartitionProfile()};
        pc.Write("C:\\Novari.ima", "an image of an earlier version");
        sim::FaultPlatform fault(pc.platform());
        c.inject(fault.faults(), pc);
        StagingJournal journal{fault.platform().fileOps, fault.platform().files};
        EXPECT_EQ(LayDownSet(fault.platform(), kOneShotSet, "C:", true, journal), "C:\\Novari.ima");
        EXPECT_NE(pc.Attributes("C:\\Novari.ima"), kAttrProtected) << "nothing is protected after a failure";
    }
}

TEST(LaidDownPayloads, AStagingWhoseImageCannotBeWrittenLeavesNoBootEntry) {
    DeployMachine pc{test::XpProfile()};
    pc.Write("C:\\Novari.ima", "an image of an earlier version");
    pc.Write(pc.state.SystemDir + "\\new.gho", "image");
    const auto bootConfig = sim::BootConfigLines(pc.machine());
    sim::FaultPlatform fault(pc.platform());
    fault.faults().failWriteFile.push_back("Novari.ima");
    StageContext ctx{fault.platform(), pc.state, true};
    const StageOutcome out = StageReinstall(ctx, pc.state.SystemDir, "new.gho");
    EXPECT_FALSE(out.staged);
    EXPECT_EQ(out.statusText, text::kExtractionFailed);
    EXPECT_EQ(sim::BootConfigLines(pc.machine()), bootConfig);
    EXPECT_EQ(pc.Read("C:\\Novari.ima"), "an image of an earlier version");
    EXPECT_EQ(sim::BootOnce(pc.machine()).outcome, sim::BootOutcome::Windows);
}

}  // namespace
}  // namespace qw
