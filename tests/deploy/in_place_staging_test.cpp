// A PC whose only lettered partition is C: keeps its images in C:\QWGhost: the reinstall and
// the restore stage a load in place, the system backup is refused, and the room is asked first.
#include <gtest/gtest.h>

#include "deploy/in_place_room.h"
#include "deploy_fixture.h"
#include "platform/sim/sim_image.h"

namespace qw {
namespace {

using test::DeployMachine;
namespace text = stage_text;

void WriteImage(DeployMachine& pc, const std::string& path) {
    sim::SimImage image;
    sim::ImagePartition part;
    part.entries.push_back({"Windows", true, kAttrDirectory, ""});
    part.entries.push_back({"Windows\\new.txt", false, kAttrArchive, std::string(5000, 'w')});
    image.partitions.push_back(part);
    pc.Write(path, sim::SerializeImage(image));
}

// The job file wherever the staging put it (the loader root: C: or an unlettered partition).
std::string StagedJobFile(DeployMachine& pc) {
    for (const auto& disk : pc.machine().profile().disks)
        for (const auto& part : disk.partitions) {
            const auto file = pc.machine().VolumeFolder(part) / "Ghost.ba_";
            if (std::filesystem::exists(file)) return sim::ReadHostFile(file);
        }
    return "<no job>";
}

size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

const std::string kXpFiles = ", \"C:\\\\boot.ini\": " + nlohmann::json(std::string(test::kXpBootIni)).dump();

struct Layout {
    const char* name;
    std::string profile;
    bool inPlace;
};

const std::vector<Layout> kLayouts = {
    {"Windows 7, only C: (active, \\bootmgr)", test::Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20}]}])"), true},
    {"XP, only C: (ntldr, boot.ini)", test::Profile(5, R"([{"partitions": [{"letter": "C", "size_gb": 20, "free_gb": 5}]}])", kXpFiles), true},
    {"Windows 7, an unlettered boot partition and C:",
     test::Profile(6, R"([{"partitions": [{"size_gb": 0.1, "free_gb": 0.07}, {"letter": "C", "size_gb": 60, "free_gb": 20}]}])"),
     true},
    {"Windows 7, C: and D:", test::Win7OnePartitionProfile(), false},
};

TEST(InPlaceStaging, ReinstallAndRestoreLoadInPlaceWhereTheImageLiesOnC) {
    for (const auto& layout : kLayouts) {
        for (const bool restore : {false, true}) {
            SCOPED_TRACE(std::string(layout.name) + (restore ? ", restore" : ", reinstall"));
            DeployMachine pc{layout.profile};
            EXPECT_EQ(pc.state.SystemDir, layout.inPlace ? "C:\\QWGhost\\System" : "D:\\QWGhost\\System");
            StageContext ctx = pc.Context();
            StageOutcome out;
            if (restore) {
                pc.state.RestoreImagePath = pc.state.SystemBakImage;
                WriteImage(pc, pc.state.RestoreImagePath);
                out = StageRestore(ctx);
            } else {
                WriteImage(pc, pc.state.SystemDir + "\\win.gho");
                out = StageReinstall(ctx, pc.state.SystemDir, "win.gho");
            }
            ASSERT_TRUE(out.staged) << out.statusText;
            const std::string job = StagedJobFile(pc);
            EXPECT_EQ(Count(job, " -qwinplace"), layout.inPlace ? 1u : 0u) << job;
            EXPECT_NE(job.find("mode=pload"), std::string::npos) << job;
            EXPECT_NE(job.find(" -qwimage=sha256:"), std::string::npos) << job;
            EXPECT_EQ(out.inPlaceKeptFolder, layout.inPlace ? "C:\\QWGhost" : "") << job;
        }
    }
}

// Refusals before anything is written, with the reason.
TEST(InPlaceStaging, RefusalsChangeNothing) {
    const std::string onlyC = test::Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20}]}])");
    const std::string smallC = test::Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 1, "free_gb": 0.5}]}])");
    struct Case {
        const char* name;
        std::string profile;
        std::function<void(DeployMachine&)> prepare;
        std::function<StageOutcome(DeployMachine&, StageContext&)> flow;
        std::function<std::string(DeployMachine&)> text;
    };
    const auto nothing = [](DeployMachine&) {};
    const auto image = [](DeployMachine& pc) { WriteImage(pc, pc.state.SystemDir + "\\win.gho"); };
    const auto reinstall = [](DeployMachine& pc, StageContext& ctx) {
        return StageReinstall(ctx, pc.state.SystemDir, "win.gho");
    };
    const std::vector<Case> cases = {
        {"the system backup on a one-partition PC", onlyC, nothing,
         [](DeployMachine&, StageContext& ctx) { return StageSystemBackup(ctx); },
         [](DeployMachine&) { return std::string(text::kBackupNeedsOtherPartition); }},
        {"the backup page's early look", onlyC, nothing,
         [](DeployMachine&, StageContext& ctx) { return SystemBackupEarlyRefusal(ctx).value_or(StageOutcome{}); },
         [](DeployMachine&) { return std::string(text::kBackupNeedsOtherPartition); }},
        {"the restore entry on a one-partition PC", onlyC, nothing,
         [](DeployMachine&, StageContext& ctx) { return InstallRestoreEntry(ctx, ""); },
         [](DeployMachine&) { return std::string(text::kBackupNeedsOtherPartition); }},
        {"no room beside the image", smallC, image, reinstall,
         [](DeployMachine& pc) {
             const uint64_t expanded = *pc.platform().images.ExpandedBytes(pc.state.SystemDir + "\\win.gho");
             return std::string(text::kNoRoomInPlace) +
                    std::to_string((InPlaceNeededBytes(expanded) + (1 << 20) - 1) >> 20) + text::kNoRoomInPlaceEnd;
         }},
        {"an image whose size cannot be read", onlyC,
         [](DeployMachine& pc) { pc.Write(pc.state.SystemDir + "\\bad.gho", "no image"); },
         [](DeployMachine& pc, StageContext& ctx) { return StageReinstall(ctx, pc.state.SystemDir, "bad.gho"); },
         [](DeployMachine&) { return std::string(text::kImageSizeUnknown); }},
        {"a restore image on C: outside \\QWGhost", onlyC,
         [](DeployMachine& pc) {
             WriteImage(pc, "C:\\Images\\old.gho");
             pc.state.RestoreImagePath = "C:\\Images\\old.gho";
         },
         [](DeployMachine&, StageContext& ctx) { return StageRestore(ctx); },
         [](DeployMachine&) { return std::string(text::kImageOutsideKeptHead) + "C:" + text::kImageOutsideKeptEnd; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeployMachine pc{c.profile};
        StageContext ctx = pc.Context();
        c.prepare(pc);
        const auto before = pc.Snapshot();
        const StageOutcome out = c.flow(pc, ctx);
        EXPECT_EQ(pc.Snapshot(), before);
        EXPECT_FALSE(out.staged);
        EXPECT_EQ(out.statusText, c.text(pc));
        EXPECT_FALSE(out.recordBegun);
        EXPECT_TRUE(pc.EventLines("run ").empty());
        EXPECT_FALSE(pc.Exists("C:\\Ghost.ba_"));
        EXPECT_FALSE(pc.Exists(pc.state.WorkDir + "\\qwstage.txt"));
    }
}

// The expanded size counts the kept folder against the partition.
TEST(InPlaceStaging, TheKeptFolderTakesRoomFromThePartition) {
    DeployMachine pc{test::Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20}]}])")};
    WriteImage(pc, pc.state.SystemDir + "\\win.gho");
    pc.Write("C:\\QWGhost\\资料备份\\doc.txt", std::string(3000, 'd'));
    const auto room = InPlaceRoomFor(pc.platform(), 'C', pc.state.SystemDir + "\\win.gho");
    ASSERT_TRUE(room);
    EXPECT_GE(FolderTreeBytes(pc.platform(), "C:\\QWGhost"), *pc.platform().files.FileSize(pc.state.SystemDir + "\\win.gho") + 3000);
    EXPECT_EQ(room->neededBytes, InPlaceNeededBytes(5000));
    EXPECT_EQ(InPlaceNeededBytes(5000), 5000u + 500u + (1ull << 30));
    EXPECT_EQ(room->roomBytes, 60ull * 1024 * 1024 * 1024 - FolderTreeBytes(pc.platform(), "C:\\QWGhost"));
}

}  // namespace
}  // namespace qw
