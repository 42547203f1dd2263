// Desktops whose firmware starts another disk than the one Windows calls disk 0: the job's
// numbers are the boot-time tool's (the firmware's order), its identities are checked at
// boot, and a BIOS list that cannot be trusted refuses the staging untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "deploy_fixture.h"
#include "platform/sim/boot_simulator.h"
#include "platform/sim/ghost_job.h"
#include "platform/sim/sim_image.h"

namespace qw {
namespace {

using sim::BootOnce;
using sim::BootOutcome;
using test::DeployMachine;

// Every volume's files, by volume: what a staging and its boots may change is compared whole.
// The staging record in the work folder is left out: it stays until the program settles it.
std::map<std::string, std::vector<std::string>> Volumes(DeployMachine& pc) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& d : pc.machine().profile().disks)
        for (const auto& p : d.partitions)
            for (const auto& e : sim::CaptureVolume(pc.machine(), p).entries)
                if (ToLowerAscii(e.path).rfind("qwghost\\qwstage", 0) != 0)
                    out[p.volumeId].push_back(e.path + " " + std::to_string(e.attributes) + " " + e.bytes);
    return out;
}

// C: as it is now plus a marker file, as an image at `path`.
void WriteImage(DeployMachine& pc, const std::string& path) {
    sim::SimImage image;
    image.partitions.push_back(sim::CaptureVolume(pc.machine(), *pc.machine().PartitionOfLetter('C')));
    image.partitions[0].entries.push_back({"new-system.txt", false, kAttrArchive, "from the image"});
    pc.Write(path, sim::SerializeImage(image));
}

// Disk 0: an unlettered System Reserved that is not active, C:, D: and a logical E:; disk 1:
// a USB stick; disk 2: System Reserved, active, holding the boot manager, and a logical G:.
// The firmware starts disk 2.
const std::string kBootsTheThirdDisk = test::Profile(6, R"([
    {"partitions": [{"size_gb": 0.1, "label": "System Reserved"}, {"letter": "C", "size_gb": 60, "free_gb": 20},
                    {"letter": "D", "size_gb": 100, "free_gb": 80}, {"letter": "E", "size_gb": 40, "number": 5}]},
    {"bus": "usb", "removable": true, "partitions": [{"letter": "F", "size_gb": 8}]},
    {"partitions": [{"size_gb": 0.1, "label": "System Reserved", "active": true},
                    {"letter": "G", "size_gb": 200, "number": 5}]}])", R"(, "G:\\user\\keep.txt": "the user's")",
                                                     R"(, "boot_disk": 2)");

// Four disks, Windows on disk 3, the firmware starting disk 2 with System Reserved there and
// a user's T: behind it.
const std::string kFourDisks = test::Profile(6, R"([
    {"partitions": [{"letter": "D", "size_gb": 100, "free_gb": 80}]},
    {"partitions": [{"letter": "E", "size_gb": 100}]},
    {"partitions": [{"size_gb": 0.1, "label": "System Reserved", "active": true},
                    {"letter": "T", "size_gb": 100}]},
    {"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20}]}])", R"(, "T:\\user\\keep.txt": "the user's")",
                                              R"(, "boot_disk": 2)");

TEST(FirmwareOrder, TheReinstallWritesExactlyCWhereverTheFirmwareStarts) {
    const struct {
        const char* name;
        std::string profile;
        const char* system;  // C: in the tool's numbering
        const char* image;   // the work drive, which holds the image
        const char* keep;    // the user's file behind the boot partition
    } cases[] = {
        // disk 2 is the tool's disk 1, disk 0 its disk 2; the stick is not counted. The work
        // drive is G:, the roomiest.
        {"the firmware starts the third disk", kBootsTheThirdDisk, "2:2", "1:2", "G:\\user\\keep.txt"},
        // disk 2, then disks 0, 1 and 3 in the BIOS's order.
        {"four disks, Windows on the last", kFourDisks, "4:1", "2:1", "T:\\user\\keep.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeployMachine pc{c.profile};
        WriteImage(pc, pc.state.SystemDir + "\\new.gho");
        auto before = Volumes(pc);
        StageContext ctx = pc.Context();
        const StageOutcome out = StageReinstall(ctx, pc.state.SystemDir, "new.gho");
        ASSERT_TRUE(out.staged) << out.statusText;
        const std::string job = pc.StagedJob("Ghost.exe -nousb -clone,mode=pload,src=\"" + std::string(c.image) +
                                             "\\QWGhost\\System\\new.gho:1\",dst=\"" + c.system +
                                             "\" -fro -crcignore -sure -rb -fx -afile=\"GHOSTERR.TXT\"");
        const sim::SimPartition* boot = pc.machine().ActivePartition();
        ASSERT_TRUE(boot);
        EXPECT_EQ(DeployMachine::ReadHost(sim::PathInVolume(pc.machine().VolumeFolder(*boot), "\\Ghost.ba_")), job);

        const auto first = BootOnce(pc.machine());
        ASSERT_EQ(first.outcome, BootOutcome::RamDisk) << first.Text();
        EXPECT_TRUE(first.cloneDone) << first.Text();
        const auto second = BootOnce(pc.machine());
        EXPECT_EQ(second.outcome, BootOutcome::Windows) << second.Text();
        // C: holds the image; every other volume is as it was (the boot partition gets its
        // staged files back out and its store back).
        auto after = Volumes(pc);
        const std::string systemVolume = pc.machine().PartitionOfLetter('C')->volumeId;
        EXPECT_NE(after[systemVolume], before[systemVolume]);
        before.erase(systemVolume);
        after.erase(systemVolume);
        before.erase(boot->volumeId);
        after.erase(boot->volumeId);
        for (const auto& [volume, files] : after)
            for (const auto& f : files)
                if (std::find(before[volume].begin(), before[volume].end(), f) == before[volume].end())
                    ADD_FAILURE() << volume << " gained or changed " << f.substr(0, f.find(' '));
        for (const auto& [volume, files] : before)
            for (const auto& f : files)
                if (std::find(after[volume].begin(), after[volume].end(), f) == after[volume].end())
                    ADD_FAILURE() << volume << " lost or changed " << f.substr(0, f.find(' '));
        EXPECT_EQ(pc.Read(c.keep), "the user's");
        EXPECT_EQ(pc.Read("C:\\new-system.txt"), "from the image");
    }
}

// A BIOS list that does not tell the disks' places for sure refuses the staging, untouched.
TEST(FirmwareOrder, AListThatCannotBeTrustedRefusesUntouched) {
    const std::string adapters = "HKEY_LOCAL_MACHINE\\\\HARDWARE\\\\DESCRIPTION\\\\System\\\\MultifunctionAdapter";
    const std::string peripheral = adapters + "\\\\0\\\\DiskController\\\\0\\\\DiskPeripheral\\\\";
    const auto list = [&](std::vector<std::string> identifiers) {
        std::string registry = ", \"registry\": {\"" + adapters + "\": {}";
        for (std::size_t n = 0; n < identifiers.size(); ++n)
            registry += ", \"" + peripheral + std::to_string(n) + "\": {\"Identifier\": \"" + identifiers[n] + "\"}";
        return registry + "}";
    };
    // Two disks, C: on the second, which the firmware starts; disk signatures set below.
    const auto profile = [&](const std::string& extra) {
        return test::Profile(6, R"([{"partitions": [{"letter": "D", "size_gb": 100, "free_gb": 80}]},
                                    {"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20}]}])",
                             "", R"(, "boot_disk": 1)" + extra);
    };
    const struct {
        const char* name;
        std::string extra;
        bool staged;
    } cases[] = {
        {"the BIOS's list as it is", list({"00000000-0000c0de-A", "00000000-0000d0de-A"}), true},
        {"no list at all", list({}), false},
        {"the list names another boot disk", list({"00000000-0000d0de-A", "00000000-0000c0de-A"}), false},
        {"a stale entry in front of D:", list({"00000000-0000c0de-A", "00000000-0badbad0-A", "00000000-0000d0de-A"}),
         false},
        {"D: not in the list", list({"00000000-0000c0de-A"}), false},
        {"an entry that does not read", list({"00000000-0000c0de-A", "garbage", "00000000-0000d0de-A"}), false},
        {"a disk listed twice", list({"00000000-0000c0de-A", "00000000-0000d0de-A", "00000000-0000d0de-X"}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeployMachine pc{profile(c.extra)};
        pc.machine().SetStateValue(sim::SimMachine::DiskSignatureKey(0), std::string("0000d0de"));
        pc.machine().SetStateValue(sim::SimMachine::DiskSignatureKey(1), std::string("0000c0de"));
        WriteImage(pc, pc.state.SystemDir + "\\new.gho");
        const auto files = pc.Snapshot();
        StageContext ctx = pc.Context();
        const StageOutcome out = StageReinstall(ctx, pc.state.SystemDir, "new.gho");
        EXPECT_EQ(out.staged, c.staged) << out.statusText;
        if (c.staged) continue;
        EXPECT_EQ(out.statusText, stage_text::kDiskOrderUnknown);
        EXPECT_FALSE(out.recordBegun);
        EXPECT_EQ(pc.Snapshot(), files);
    }
    // With one disk no list is needed: it is the first in any order.
    DeployMachine single{test::Profile(6, R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20},
                                                             {"letter": "D", "size_gb": 100, "free_gb": 80}]},
                                              {"bus": "usb", "partitions": [{"letter": "F", "size_gb": 8}]}])",
                                      "", list({}))};
    WriteImage(single, single.state.SystemDir + "\\new.gho");
    StageContext one = single.Context();
    EXPECT_TRUE(StageReinstall(one, single.state.SystemDir, "new.gho").staged);
    // Two disks sharing a signature cannot be told apart by the BIOS's list either.
    DeployMachine twins{profile("")};
    twins.machine().SetStateValue(sim::SimMachine::DiskSignatureKey(0), std::string("0000c0de"));
    twins.machine().SetStateValue(sim::SimMachine::DiskSignatureKey(1), std::string("0000c0de"));
    WriteImage(twins, twins.state.SystemDir + "\\new.gho");
    StageContext ctx = twins.Context();
    EXPECT_EQ(StageReinstall(ctx, twins.state.SystemDir, "new.gho").statusText, stage_text::kDiskOrderUnknown);
}

// The image swapped between the staging and the restart (anyone who may write the data drive
// could) is refused at boot: C: keeps Windows, the swapped image is not installed.
TEST(FirmwareOrder, AnImageSwappedAfterTheStagingIsRefusedAtBoot) {
    DeployMachine pc{kBootsTheThirdDisk};
    WriteImage(pc, pc.state.SystemDir + "\\new.gho");
    StageContext ctx = pc.Context();
    ASSERT_TRUE(StageReinstall(ctx, pc.state.SystemDir, "new.gho").staged);
    sim::SimImage other;
    other.partitions.push_back({});
    other.partitions[0].entries.push_back({"someone-elses.txt", false, kAttrArchive, "not the staged image"});
    pc.Write(pc.state.SystemDir + "\\new.gho", sim::SerializeImage(other));
    const auto before = sim::CaptureVolume(pc.machine(), *pc.machine().PartitionOfLetter('C')).entries.size();
    const auto first = BootOnce(pc.machine());
    EXPECT_FALSE(first.cloneDone) << first.Text();
    EXPECT_NE(first.ghostError.value_or("").find("is not the one the job was staged with"), std::string::npos) << first.Text();
    EXPECT_EQ(BootOnce(pc.machine()).outcome, BootOutcome::Windows);
    EXPECT_EQ(pc.Read("C:\\someone-elses.txt"), "<missing>");
    EXPECT_EQ(sim::CaptureVolume(pc.machine(), *pc.machine().PartitionOfLetter('C')).entries.size(), before);
}

// The catalogue's digest, checked after the download, is the one the job names: the image is
// not read again, and a file that is not the catalogue's image is refused at boot.
TEST(FirmwareOrder, TheReinstallNamesTheCataloguesDigest) {
    DeployMachine pc{kFourDisks};
    WriteImage(pc, pc.state.SystemDir + "\\new.gho");
    const std::string catalogue(64, 'c');
    StageContext ctx = pc.Context();
    ASSERT_TRUE(StageReinstall(ctx, pc.state.SystemDir, "new.gho", std::string(64, 'C')).staged);
    const sim::SimPartition* boot = pc.machine().ActivePartition();
    const std::string line = DeployMachine::ReadHost(sim::PathInVolume(pc.machine().VolumeFolder(*boot), "\\Ghost.ba_"));
    const auto cmd = sim::ParseGhostCommand(line.substr(0, line.find('\r')));
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->imageSha256, catalogue);
    const auto first = BootOnce(pc.machine());
    EXPECT_FALSE(first.cloneDone) << first.Text();
    EXPECT_EQ(pc.Read("C:\\new-system.txt"), "<missing>");
    // A digest that is no SHA-256 is not taken: the staging reads the image itself.
    DeployMachine other{kFourDisks};
    WriteImage(other, other.state.SystemDir + "\\new.gho");
    StageContext again = other.Context();
    ASSERT_TRUE(StageReinstall(again, other.state.SystemDir, "new.gho", "not a digest").staged);
    EXPECT_TRUE(BootOnce(other.machine()).cloneDone);
}

}  // namespace
}  // namespace qw
