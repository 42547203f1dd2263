// The imaging tool's clone from a job line: the command forms the staging writes, its disk
// numbering in BIOS order, and failures that leave the disks as they were.
#include "platform/sim/ghost_job.h"

#include <gtest/gtest.h>

#include "boot_fixture.h"
#include "platform/sim/sim_image.h"

namespace qw {
namespace {

TEST(GhostCommand, ParsesTheFourFormsOfTheJobLine) {
    struct Case {
        std::string line;
        std::string mode;
        sim::GhostRef src, dst;
    } cases[] = {
        {"Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\QWGhost\\System\\image.gho:1\",dst=1:2 -fro -crcignore -sure "
         "-rb -fx -afile=\"GHOSTERR.TXT\"",
         "pload",
         {1, 3, "\\QWGhost\\System\\image.gho", 1},
         {1, 2, "", 0}},
        {"Ghost.exe -nousb -clone,mode=pload,src=\"2:2\\QWGhost\\System\\image.gho:1\",dst=\"1:1\" -fro -crcignore "
         "-sure "
         "-rb -fx -afile=\"GHOSTERR.TXT\"",
         "pload",
         {2, 2, "\\QWGhost\\System\\image.gho", 1},
         {1, 1, "", 0}},
        {"Ghost.exe -nousb -clone,mode=pdump,src=\"1:1\",dst=\"2:1\\QWGhost\\SystemBak\\QWOSBAK.GHO\" -sure -rb "
         "-crcignore -fro -z3 -auto -afile=\"GHOSTERR.TXT\"",
         "pdump",
         {1, 1, "", 0},
         {2, 1, "\\QWGhost\\SystemBak\\QWOSBAK.GHO", 0}},
        {"Ghost.exe -nousb -clone,mode=pdump,src=\"1:2\",dst=\"3:1\\My Images\\a b.gho\" -sure -rb -crcignore -fro -z3 "
         "-auto -afile=\"GHOSTERR.TXT\"",
         "pdump",
         {1, 2, "", 0},
         {3, 1, "\\My Images\\a b.gho", 0}},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto cmd = sim::ParseGhostCommand(c.line, &why);
        ASSERT_TRUE(cmd) << c.line << ": " << why;
        EXPECT_EQ(cmd->mode, c.mode);
        for (const auto& [got, want] : {std::pair{cmd->src, c.src}, std::pair{cmd->dst, c.dst}}) {
            EXPECT_EQ(got.disk, want.disk) << c.line;
            EXPECT_EQ(got.partition, want.partition) << c.line;
            EXPECT_EQ(got.path, want.path) << c.line;
            EXPECT_EQ(got.imagePartition, want.imagePartition) << c.line;
        }
        EXPECT_TRUE(cmd->sure);
        EXPECT_TRUE(cmd->reboot);
        EXPECT_EQ(cmd->errorFile, "GHOSTERR.TXT");
    }
    const char* const bad[] = {
        "restart",
        "Ghost.exe -nousb -sure",
        "Ghost.exe -clone,mode=copy,src=1,dst=2 -sure",
        "Ghost.exe -clone,mode=pload,src=\"nil\\a.gho:1\",dst=1:1 -sure",  // an unreadable reference
        "Ghost.exe -clone,mode=pload,src=\"1:2\\a.gho\",dst=1:1 -sure",    // no image partition
        "Ghost.exe -clone,mode=pload,src=\"1:2\\a.gho:1\",dst=\"1:1\\x\" -sure",
        "Ghost.exe -clone,mode=pdump,src=\"1:1\",dst=\"2:1\" -sure",  // no file
        "Ghost.exe -clone,mode=pdump,src=\"1:1\",dst=\"2:1\\a.gho\" -sure -format",
    };
    for (const char* line : bad) EXPECT_FALSE(sim::ParseGhostCommand(line)) << line;
}

class GhostRunTest : public ::testing::Test {
protected:
    // Windows on the second disk (sim disk 1), which the firmware starts first.
    test::TempMachine pc{R"({"windows":{"major":5,"minor":1},"boot_files":false,
        "environment":{"SystemDrive":"C:"},
        "disks":[{"partitions":[{"letter":"D"},{"letter":"E"}]},
                 {"partitions":[{"letter":"C"},{"letter":"F"}]}]})"};
    sim::SimMachine& m() { return pc.machine(); }
    void SetUp() override {
        test::PutFile(m(), "disk1p1", "\\windows.txt", "old windows");
        test::PutFile(m(), "disk0p2", "\\img\\new.txt", "source of the image", kAttrHidden);
        sim::WriteSnapshot(m(), test::Volume(m(), "disk0p2"),
                           m().VolumeFolder(test::Volume(m(), "disk0p1")) / "new.gho");
    }
};

TEST_F(GhostRunTest, DisksAreNumberedFromTheBootDisk) {
    // The boot disk (sim disk 1, Windows' C:) is imaging disk 1; sim disk 0 is disk 2.
    const auto r = sim::RunGhostLine(
        m(), sim::IdentifiedGhostLine(
                 m(), "Ghost.exe -nousb -clone,mode=pload,src=\"2:1\\NEW.GHO:1\",dst=\"1:1\" -fro -crcignore -sure -rb -fx "
                      "-afile=\"GHOSTERR.TXT\""));
    EXPECT_TRUE(r.succeeded) << r.summary;
    EXPECT_EQ(test::FileText(m(), "disk1p1", "\\img\\new.txt"), "source of the image");
    EXPECT_EQ(test::FileAttributes(m(), "disk1p1", "\\img\\new.txt"), kAttrHidden);
    EXPECT_EQ(test::FileText(m(), "disk1p1", "\\windows.txt"), "<missing>");

    const auto dump = sim::RunGhostLine(
        m(), sim::IdentifiedGhostLine(
                 m(), "Ghost.exe -nousb -clone,mode=pdump,src=\"1:1\",dst=\"2:2\\img\\backup.gho\" -sure -rb -crcignore "
                      "-fro -z3 -auto -afile=\"GHOSTERR.TXT\""));
    EXPECT_TRUE(dump.succeeded) << dump.summary;
    const auto image = sim::ParseImage(test::FileText(m(), "disk0p2", "\\img\\backup.gho"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->partitions.at(0).source, "disk1p1 C:");
}

TEST_F(GhostRunTest, FailuresWriteTheErrorFileAndChangeNothing) {
    struct Case {
        std::string line;
        std::string error;
    } cases[] = {
        {"Ghost.exe -nousb -clone,mode=pload,src=\"2:1\\missing.gho:1\",dst=\"1:1\" -sure -rb",
         "cannot open the image"},
        {"Ghost.exe -nousb -clone,mode=pload,src=\"2:1\\new.gho:2\",dst=\"1:1\" -sure -rb", "no partition 2"},
        {"Ghost.exe -nousb -clone,mode=pload,src=\"2:1\\new.gho:1\",dst=\"2:1\" -sure -rb", "lies on the partition 2:1 itself"},
        {"Ghost.exe -nousb -clone,mode=pload,src=\"3:1\\new.gho:1\",dst=\"1:1\" -sure -rb", "no partition 3:1"},
        {"Ghost.exe -nousb -clone,mode=pload,src=\"2:1\\new.gho:1\",dst=\"1:3\" -sure -rb", "no partition 1:3"},
        {"Ghost.exe -nousb -clone,mode=pload,src=\"2:1\\windows.txt:1\",dst=\"1:2\" -sure -rb", "is damaged"},
        {"Ghost.exe -nousb -clone,mode=pdump,src=\"1:1\",dst=\"2:2\\nofolder\\b.gho\" -sure", "cannot create"},
        {"Ghost.exe -nousb -clone,mode=pdump,src=\"1:1\",dst=\"1:1\\b.gho\" -sure", "partition being dumped"},
        {"Ghost.exe -nousb -clone,mode=pdump,src=\"1:1\",dst=\"2:2\\b.gho\" -sure -bogus", "unknown switch"},
    };
    test::PutFile(m(), "disk0p1", "\\windows.txt", "not an image");
    for (const auto& c : cases) {
        const auto before = sim::CaptureVolume(m(), test::Volume(m(), "disk1p1")).entries.size();
        const auto r = sim::RunGhostLine(m(), sim::IdentifiedGhostLine(m(), c.line));
        EXPECT_TRUE(r.started) << c.line;
        EXPECT_FALSE(r.succeeded) << c.line;
        EXPECT_NE(r.errorText.find(c.error), std::string::npos) << c.line << " -> " << r.errorText;
        EXPECT_EQ(test::FileText(m(), "disk1p1", "\\windows.txt"), "old windows") << c.line;
        EXPECT_EQ(sim::CaptureVolume(m(), test::Volume(m(), "disk1p1")).entries.size(), before) << c.line;
    }
    const auto notGhost = sim::RunGhostLine(m(), "format c: /q");
    EXPECT_FALSE(notGhost.started);
    const auto unsure = sim::RunGhostLine(m(), "Ghost.exe -clone,mode=pload,src=\"2:1\\new.gho:1\",dst=1:1 -rb");
    EXPECT_TRUE(unsure.started);
    EXPECT_EQ(unsure.exitStatus, 1) << "nobody is there to confirm: refused with the target untouched";
    EXPECT_NE(unsure.errorText.find("-sure is missing"), std::string::npos) << unsure.errorText;
    EXPECT_EQ(test::FileText(m(), "disk1p1", "\\windows.txt"), "old windows");
}

// What the staging meant is held against what the numbers find: a wrong disk, a wrong
// partition or a swapped image is refused before anything is written.
TEST_F(GhostRunTest, RefusesWhatIsNotTheStagedPartitionOrImage) {
    const std::string load = "Ghost.exe -nousb -clone,mode=pload,src=\"2:1\\NEW.GHO:1\",dst=\"1:1\" -sure -rb";
    const std::string staged = sim::IdentifiedGhostLine(m(), load);
    const auto cmd = sim::ParseGhostCommand(staged);
    ASSERT_TRUE(cmd && cmd->srcId && cmd->dstId);
    const std::string src = " -qwsrc=" + bootjob::PartitionIdentityText(*cmd->srcId);
    const std::string dst = " -qwdst=" + bootjob::PartitionIdentityText(*cmd->dstId);
    const std::string image = " -qwimage=sha256:" + cmd->imageSha256;
    // Disk 2's first partition (the image's home) named as the target: the offset fits, the disk does not.
    const std::string wrongDisk = " -qwdst=" + bootjob::PartitionIdentityText({cmd->srcId->disk, cmd->dstId->offset});
    const std::string wrongOffset = " -qwdst=" + bootjob::PartitionIdentityText({cmd->dstId->disk, cmd->dstId->offset + 512});
    const struct {
        std::string line, error;
    } cases[] = {
        {load + src + wrongDisk + image, "target: the partition 1:1 is on disk " + cmd->dstId->disk},
        {load + src + wrongOffset + image, "not the job's"},
        {load + dst + image, "no identity for its source"},
        {load + src + dst, "no digest of its image"},
        {load + src + dst + " -qwimage=sha256:" + std::string(64, 'f'), "is not the one the job was staged with"},
    };
    for (const auto& c : cases) {
        const auto r = sim::RunGhostLine(m(), c.line);
        EXPECT_FALSE(r.succeeded) << c.line;
        EXPECT_EQ(r.exitStatus, 1) << c.line;
        EXPECT_NE(r.errorText.find(c.error), std::string::npos) << c.line << " -> " << r.errorText;
        EXPECT_EQ(test::FileText(m(), "disk1p1", "\\windows.txt"), "old windows") << c.line;
    }
    // Two disks with one signature: neither can be told from the other.
    pc.machine().SetStateValue(sim::SimMachine::DiskSignatureKey(0), std::string("1234abcd"));
    pc.machine().SetStateValue(sim::SimMachine::DiskSignatureKey(1), std::string("1234abcd"));
    const auto twins = sim::RunGhostLine(m(), sim::IdentifiedGhostLine(m(), load));
    EXPECT_NE(twins.errorText.find("two disks carry the identity mbr:1234abcd"), std::string::npos) << twins.errorText;
    EXPECT_EQ(test::FileText(m(), "disk1p1", "\\windows.txt"), "old windows");
    // The staged line itself still runs.
    pc.machine().SetStateValue(sim::SimMachine::DiskSignatureKey(0), std::nullopt);
    pc.machine().SetStateValue(sim::SimMachine::DiskSignatureKey(1), std::nullopt);
    EXPECT_TRUE(sim::RunGhostLine(m(), staged).succeeded);
}

}  // namespace
}  // namespace qw

namespace qw {
namespace {

// A PC with one disk: C: and a data partition E:; the image lies on C: itself.
class GhostInPlaceTest : public ::testing::Test {
protected:
    test::TempMachine pc{R"({"windows":{"major":6,"minor":1},"boot_files":false,
        "environment":{"SystemDrive":"C:"},
        "disks":[{"partitions":[{"letter":"C"},{"letter":"E"}]}]})"};
    sim::SimMachine& m() { return pc.machine(); }
    const std::string image = "\\QWGhost\\System\\new.gho";
    const std::string load = "Ghost.exe -nousb -clone,mode=pload,src=\"1:1\\QWGhost\\System\\new.gho:1\",dst=1:1 -fro "
                             "-crcignore -sure -rb -fx -afile=\"GHOSTERR.TXT\"";
    void SetUp() override {
        test::PutFile(m(), "disk0p2", "\\Windows\\new.txt", "the image's windows");
        test::PutFile(m(), "disk0p2", "\\bootmgr", "the image's bootmgr");
        test::PutFile(m(), "disk0p2", "\\QWGhost\\x.txt", "the image's QWGhost");
        test::PutFile(m(), "disk0p2", "\\Users\\a.txt", "the image's user file");
        for (const auto& [path, text] : kOld) test::PutFile(m(), "disk0p1", path, text);
        test::PutFile(m(), "disk0p1", image, "");
        sim::WriteSnapshot(m(), test::Volume(m(), "disk0p2"), sim::PathInVolume(m().VolumeFolder(test::Volume(m(), "disk0p1")), image));
    }
    inline static const std::vector<std::pair<std::string, std::string>> kOld = {
        {"\\Windows\\old.txt", "the old windows"},
        {"\\pagefile.sys", "paging"},
        {"\\bootmgr", "the PC's bootmgr"},
        {"\\Boot\\BCD", "the staged store"},
        {"\\Boot\\BCD_", "the PC's store"},
        {"\\Ghost.ba_", "the job"},
        {"\\ghost.try", "attempt 1"},
        {"\\QWGhost\\资料备份\\notes.txt", "a personal backup"},
    };
};

TEST_F(GhostInPlaceTest, KeepsWhatStaysAndAppliesTheRestOfTheImage) {
    struct Case {
        const char* name;
        sim::ToolEnding ending;
        bool succeeded;
        int status;
    } cases[] = {
        {"done", sim::ToolEnding::AsItGoes, true, 0},
        {"a failure in the apply", sim::ToolEnding::FailsAfterWriting, false, 3},
        {"a power cut in the apply", sim::ToolEnding::PowerCut, false, -1},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        const std::string imageBytes = test::FileText(m(), "disk0p1", image);
        const auto r = sim::RunGhostLine(m(), sim::IdentifiedGhostLine(m(), load + " -qwinplace"), c.ending);
        EXPECT_EQ(r.succeeded, c.succeeded) << c.name << ": " << r.summary;
        EXPECT_EQ(r.exitStatus, c.status) << c.name << ": " << r.summary;
        // Whatever the ending: the kept entries are there byte for byte, the rest is gone.
        EXPECT_EQ(test::FileText(m(), "disk0p1", image), imageBytes) << c.name;
        for (const auto& [path, text] : kOld) {
            const bool kept = path != "\\Windows\\old.txt" && path != "\\pagefile.sys";
            EXPECT_EQ(test::FileText(m(), "disk0p1", path), kept ? text : "<missing>") << c.name << " " << path;
        }
        EXPECT_EQ(test::FileText(m(), "disk0p1", "\\QWGhost\\x.txt"), "<missing>") << c.name;
        if (c.succeeded) {
            EXPECT_EQ(test::FileText(m(), "disk0p1", "\\Windows\\new.txt"), "the image's windows");
            EXPECT_EQ(test::FileText(m(), "disk0p1", "\\Users\\a.txt"), "the image's user file");
        }
        // The run after a cut starts from the untouched image and ends as the first would.
        if (!c.succeeded) {
            const auto again = sim::RunGhostLine(m(), sim::IdentifiedGhostLine(m(), load + " -qwinplace"));
            EXPECT_TRUE(again.succeeded) << c.name << ": " << again.summary;
            EXPECT_EQ(test::FileText(m(), "disk0p1", "\\Users\\a.txt"), "the image's user file") << c.name;
            EXPECT_EQ(test::FileText(m(), "disk0p1", "\\bootmgr"), "the PC's bootmgr") << c.name;
        }
    }
}

TEST_F(GhostInPlaceTest, RefusesAsTheRealToolDoes) {
    struct Case {
        std::string line, error;
    } cases[] = {
        {load, "Ghost aborted: the image file \\QWGhost\\System\\new.gho lies on the partition 1:1 itself"},
        {"Ghost.exe -nousb -clone,mode=pload,src=\"1:1\\QWGhost\\System\\new.gho:1\",dst=1:2 -sure -qwinplace",
         "Ghost aborted: -qwinplace is given, but the image file \\QWGhost\\System\\new.gho lies on partition 1:1, not "
         "on the partition 1:2 itself"},
    };
    for (const auto& c : cases) {
        const auto r = sim::RunGhostLine(m(), sim::IdentifiedGhostLine(m(), c.line));
        EXPECT_EQ(r.exitStatus, 1) << c.line;
        EXPECT_EQ(r.errorText, c.error);
        EXPECT_EQ(test::FileText(m(), "disk0p1", "\\Windows\\old.txt"), "the old windows");
    }
    // A damaged image is refused before anything is removed.
    test::PutFile(m(), "disk0p1", image, "no image");
    const auto r = sim::RunGhostLine(m(), sim::IdentifiedGhostLine(m(), load + " -qwinplace"));
    EXPECT_EQ(r.exitStatus, 1) << r.summary;
    EXPECT_EQ(test::FileText(m(), "disk0p1", "\\Windows\\old.txt"), "the old windows");
}

}  // namespace
}  // namespace qw
