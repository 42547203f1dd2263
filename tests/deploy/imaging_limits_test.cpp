// What the boot-time imaging tool cannot take is refused at staging, before anything is
// written: a Windows partition that is not NTFS (every flow), and a system backup whose image
// would not fit on its drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "deploy/imaging_limits.h"
#include "deploy_fixture.h"
#include "platform/sim/boot_simulator.h"

namespace qw {
namespace {

using test::DeployMachine;
using test::Flow;
namespace text = stage_text;

constexpr uint64_t kMiB = 1024 * 1024;

// A partition's JSON: its letter, size and free bytes, and its file system.
std::string Part(char letter, uint64_t sizeBytes, uint64_t freeBytes, const char* fileSystem = "NTFS") {
    return std::string(R"({"letter": ")") + letter + R"(", "size_bytes": )" + std::to_string(sizeBytes) +
           R"(, "free_bytes": )" + std::to_string(freeBytes) + R"(, "filesystem": ")" + fileSystem + R"("})";
}

// XP (boot.ini on C:) or Windows 7 on C:, the work drive D: behind it on the same disk.
std::string PcProfile(int generation, const std::string& c, const std::string& d, const std::string& more = "") {
    const std::string disks = "[{\"partitions\": [" + c + ", " + d + "]}" + more + "]";
    if (generation == 6) return test::Profile(6, disks);
    return test::Profile(5, disks, ", \"C:\\\\boot.ini\": " + nlohmann::json(std::string(test::kXpBootIni)).dump());
}

// The images each flow needs, put in place before the snapshot is taken.
void PrepareFor(DeployMachine& pc, Flow flow) {
    if (flow == Flow::Reinstall) pc.Write(pc.state.SystemDir + "\\new.gho", "image");
    if (flow == Flow::Restore) {
        pc.state.RestoreImagePath = "D:\\images\\old.gho";
        pc.Write(pc.state.RestoreImagePath, "image");
    }
}

// A refusal: the exact text in the flow's label, StageFailed set, and the PC as it was.
void ExpectRefusedUntouched(DeployMachine& pc, const StageOutcome& out, const std::string& textShown,
                            const std::map<std::string, std::string>& before, const std::vector<std::string>& menu) {
    EXPECT_FALSE(out.staged);
    EXPECT_TRUE(out.stageFailed);
    EXPECT_TRUE(out.labelChanged);
    EXPECT_FALSE(out.recordBegun) << "a refusal begins no record";
    EXPECT_TRUE(out.errorBox.empty());
    EXPECT_EQ(out.statusText, textShown);
    EXPECT_TRUE(pc.Snapshot() == before) << "the refusal changed the PC";
    EXPECT_EQ(sim::BootConfigLines(pc.machine()), menu);
    EXPECT_TRUE(pc.machine().TempLetters().empty());
    EXPECT_TRUE(pc.EventLines("run ").empty()) << "no tool ran";
}

TEST(ImagingLimits, EveryFlowRefusesAWindowsPartitionThatIsNotNtfs) {
    const std::vector<Flow> flows = {Flow::Reinstall, Flow::Restore, Flow::Backup, Flow::RestoreEntry};
    for (const int generation : {5, 6})
        for (const char* fileSystem : {"NTFS", "FAT32", "FAT"})
            for (const Flow flow : flows) {
                SCOPED_TRACE(std::string(test::FlowName(flow)) + " on generation " + std::to_string(generation) + ", C: " +
                             fileSystem);
                DeployMachine pc{PcProfile(generation, Part('C', 20 * 1024 * kMiB, 12 * 1024 * kMiB, fileSystem),
                                           Part('D', 60 * 1024 * kMiB, 40 * 1024 * kMiB))};
                PrepareFor(pc, flow);
                pc.ClearEvents();
                const auto before = pc.Snapshot();
                const auto menu = sim::BootConfigLines(pc.machine());
                const StageOutcome out = test::StageFlow(pc, flow);
                if (std::string(fileSystem) == "NTFS") {
                    EXPECT_TRUE(out.staged) << out.statusText << out.errorBox;
                    continue;
                }
                ExpectRefusedUntouched(pc, out, text::kSystemNotNtfs, before, menu);
            }
}

// The reinstall asks before it copies an image from a USB disk to the work drive.
TEST(ImagingLimits, AFat32WindowsPartitionIsRefusedBeforeAnImageIsCopied) {
    const std::string stick = R"(, {"bus": "usb", "partitions": [{"letter": "F", "size_gb": 8, "free_gb": 4}]})";
    DeployMachine pc{PcProfile(5, Part('C', 20 * 1024 * kMiB, 12 * 1024 * kMiB, "FAT32"),
                               Part('D', 60 * 1024 * kMiB, 40 * 1024 * kMiB), stick)};
    pc.Write("F:\\new.gho", "image");
    pc.ClearEvents();
    const auto before = pc.Snapshot();
    const auto menu = sim::BootConfigLines(pc.machine());
    StageContext ctx = pc.Context();
    const StageOutcome out = StageReinstall(ctx, "F:", "new.gho");
    ExpectRefusedUntouched(pc, out, text::kSystemNotNtfs, before, menu);
    EXPECT_TRUE(pc.EventLines("copy-progress ").empty()) << "no copy of the image";
}

// Windows on a C: of 1 GiB with 512 MiB used: the image needs 512 / 2 + 64 = 320 MiB.
constexpr uint64_t kSystemSize = 1024 * kMiB;
constexpr uint64_t kSystemFree = 512 * kMiB;
constexpr uint64_t kCluster = 4096;

// A file of this size on the machine, its bytes not written (a sparse host file).
void PutSizedFile(DeployMachine& pc, const std::string& path, uint64_t bytes) {
    pc.Write(path, "");
    std::filesystem::resize_file(*pc.machine().HostPath(path), bytes);
}

TEST(ImagingLimits, ASystemBackupNeedsRoomForTheWholeNewImage) {
    const struct {
        const char* name;
        int generation;
        uint64_t dFree;
        std::function<void(DeployMachine&)> prepare;
        const char* refusedNeedingMb;  // nullptr: staged
    } cases[] = {
        {"plenty of room", 5, 4096 * kMiB, nullptr, nullptr},
        {"room to the byte", 5, 320 * kMiB, nullptr, nullptr},
        {"one cluster short", 5, 320 * kMiB - kCluster, nullptr, "320"},
        {"one cluster short, Windows 7", 6, 320 * kMiB - kCluster, nullptr, "320"},
        {"far too little", 6, 100 * kMiB, nullptr, "320"},
        // The tool keeps the old image until the new one is verified: its bytes are no room.
        {"an old image at the same path that would make room if it counted", 5, 300 * kMiB,
         [](DeployMachine& pc) { PutSizedFile(pc, pc.state.SystemBakImage, 40 * kMiB); }, "320"},
        // The capture leaves out the page, hibernation and swap files: (512 - 176) / 2 + 64.
        {"page, hibernation and swap files are left out", 5, 232 * kMiB,
         [](DeployMachine& pc) {
             PutSizedFile(pc, "C:\\pagefile.sys", 96 * kMiB);
             PutSizedFile(pc, "C:\\hiberfil.sys", 64 * kMiB);
             PutSizedFile(pc, "C:\\swapfile.sys", 16 * kMiB);
         },
         nullptr},
        {"page, hibernation and swap files left out, still short", 5, 232 * kMiB - kCluster,
         [](DeployMachine& pc) {
             PutSizedFile(pc, "C:\\pagefile.sys", 96 * kMiB);
             PutSizedFile(pc, "C:\\hiberfil.sys", 64 * kMiB);
             PutSizedFile(pc, "C:\\swapfile.sys", 16 * kMiB);
         },
         "232"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeployMachine pc{PcProfile(c.generation, Part('C', kSystemSize, kSystemFree), Part('D', 8192 * kMiB, c.dFree))};
        ASSERT_EQ(pc.state.SystemBakImage.substr(0, 2), "D:");
        if (c.prepare) c.prepare(pc);
        pc.ClearEvents();
        const auto before = pc.Snapshot();
        const auto menu = sim::BootConfigLines(pc.machine());
        const StageOutcome out = test::StageFlow(pc, Flow::Backup);
        if (!c.refusedNeedingMb) {
            EXPECT_TRUE(out.staged) << out.statusText << out.errorBox;
            continue;
        }
        ExpectRefusedUntouched(pc, out, std::string(text::kNoRoomForBackup) + c.refusedNeedingMb + text::kNoRoomEnd,
                               before, menu);
    }
}

// Only the backup writes an image: the other flows stage on a nearly full work drive.
TEST(ImagingLimits, OnlyTheSystemBackupAsksForRoomForAnImage) {
    for (const Flow flow : {Flow::Reinstall, Flow::Restore, Flow::RestoreEntry}) {
        SCOPED_TRACE(test::FlowName(flow));
        DeployMachine pc{PcProfile(5, Part('C', kSystemSize, kSystemFree), Part('D', 8192 * kMiB, 8 * kMiB))};
        PrepareFor(pc, flow);
        EXPECT_TRUE(test::StageFlow(pc, flow).staged);
    }
}

// The staged backup's job then runs at the next start: the image is written.
TEST(ImagingLimits, ABackupThatFitsIsTakenAtTheNextStart) {
    DeployMachine pc{PcProfile(5, Part('C', kSystemSize, kSystemFree), Part('D', 8192 * kMiB, 320 * kMiB))};
    ASSERT_TRUE(test::StageFlow(pc, Flow::Backup).staged);
    const sim::BootReport boot = sim::BootOnce(pc.machine());
    EXPECT_TRUE(boot.cloneDone) << boot.Text();
    EXPECT_TRUE(pc.Exists(pc.state.SystemBakImage));
}

}  // namespace
}  // namespace qw
