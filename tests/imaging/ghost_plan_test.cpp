// The boot-time imaging tool's plan: what it reads from its arguments and which
// partitions they name, before it touches any disk.
#include "ghost_plan.h"

#include <gtest/gtest.h>

namespace qw::imaging {
namespace {

// Disk 1 boots (MBR); a USB stick comes second in firmware order; the third disk is GPT.
const std::string kBoot = "mbr:1a2b3c4d", kStick = "mbr:0000beef", kGpt = "gpt:6e1f0a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b";
const std::vector<bootjob::NumberedDisk> kPc = {{false, {1048576, 105906176, 52428800000}, kBoot},
                                                {true, {1048576}, kStick},
                                                {false, {1048576}, kGpt}};
const std::string kDigest = "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318";
// The partitions of kPc by identity: the boot disk's three, the stick's, the GPT disk's.
const std::string kSys1 = kBoot + "@1048576", kSys2 = kBoot + "@105906176", kSys3 = kBoot + "@52428800000",
                  kStick1 = kStick + "@1048576", kGpt1 = kGpt + "@1048576";

// Our own switches, as the staging puts them after the error file.
std::string Own(const std::string& src, const std::string& dst, const std::string& digest = kDigest) {
    return " -qwsrc=" + src + " -qwdst=" + dst + (digest.empty() ? "" : " -qwimage=sha256:" + digest);
}

std::vector<std::string> ArgsOf(const std::string& line) {
    return bootjob::SplitDosArguments(bootjob::CommandTail(line));
}

TEST(GhostPlan, JobLinesNameTheirPartitions) {
    struct Case {
        std::string line;
        bool restore;
        bootjob::PartitionIndex partition, home;
        std::string path;
        int imagePartition, compression;
    } cases[] = {
        {"Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\QWGhost\\System\\win7.gho:1\",dst=1:2 -fro -crcignore -sure "
         "-rb -fx -afile=\"GHOSTERR.TXT\"" + Own(kSys3, kSys2),
         true, {0, 1}, {0, 2}, "\\QWGhost\\System\\win7.gho", 1, 0},
        // Under -nousb the stick is unseen: disk 2 is the third disk, named by its GUID.
        {"Ghost.exe -nousb -clone,mode=pload,src=\"2:1\\QWGhost\\System\\a.gho:1\",dst=\"1:1\" -fro -crcignore -sure "
         "-rb -fx -afile=\"GHOSTERR.TXT\"" + Own(kGpt1, kSys1),
         true, {0, 0}, {2, 0}, "\\QWGhost\\System\\a.gho", 1, 0},
        {"Ghost.exe -nousb -clone,mode=pdump,src=\"1:2\",dst=\"1:3\\QWGhost\\SystemBak\\QWOSBAK.GHO\" -sure -rb "
         "-crcignore -fro -z3 -auto -afile=\"GHOSTERR.TXT\"" + Own(kSys2, kSys3, ""),
         false, {0, 1}, {0, 2}, "\\QWGhost\\SystemBak\\QWOSBAK.GHO", 0, 3},
        // The runner reads the job from code page 936: the path arrives in UTF-8.
        {"Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\QWGhost\\System\\深度win7.gho:1\",dst=1:2 -sure" +
             Own(kSys3, kSys2),
         true, {0, 1}, {0, 2}, "\\QWGhost\\System\\深度win7.gho", 1, 0},
        // Without -nousb the stick counts.
        {"Ghost.exe -clone,mode=pdump,src=1:1,dst=\"2:1\\b.gho\" -sure" + Own(kSys1, kStick1, ""), false, {0, 0},
         {1, 0}, "\\b.gho", 0, 0},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto plan = PlanGhostRun(ArgsOf(c.line), c.line, kPc, {}, why);
        ASSERT_TRUE(plan.has_value()) << c.line << ": " << why;
        EXPECT_EQ(plan->restore, c.restore);
        EXPECT_EQ(plan->partition, c.partition) << c.line;
        EXPECT_EQ(plan->imageHome, c.home) << c.line;
        EXPECT_EQ(plan->imagePath, c.path);
        EXPECT_EQ(plan->imagePartition, c.imagePartition);
        EXPECT_EQ(plan->compression, c.compression);
        EXPECT_EQ(plan->errorFile, "GHOSTERR.TXT");
        EXPECT_EQ(plan->imageSha256, c.restore ? kDigest : "") << c.line;
    }
}

TEST(GhostPlan, RefusesWithTheReason) {
    const std::string good =
        "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\a.gho:1\",dst=1:2 -sure -afile=\"ERR.TXT\"" + Own(kSys3, kSys2);
    struct Case {
        std::vector<std::string> args;
        std::string line, reason;
    } cases[] = {
        {ArgsOf("Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\a.gho:1\",dst=1:2" + Own(kSys3, kSys2)), "",
         "-sure is missing"},
        {ArgsOf("Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\a.gho:1\",dst=1:3 -sure" + Own(kSys3, kSys3)), "",
         "itself"},
        {ArgsOf("Ghost.exe -nousb -clone,mode=pload,src=\"1:4\\a.gho:1\",dst=1:2 -sure" + Own(kSys3, kSys2)), "",
         "no partition 1:4"},
        {ArgsOf("Ghost.exe -nousb -clone,mode=pload,src=\"3:1\\a.gho:1\",dst=1:2 -sure" + Own(kGpt1, kSys2)), "",
         "no partition 3:1"},
        {ArgsOf("Ghost.exe -nousb -clone,mode=pdump,src=2:2,dst=\"1:1\\a.gho\" -sure" + Own(kGpt1, kSys1, "")), "",
         "no partition 2:2"},
        {ArgsOf(good),
         "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\b.gho:1\",dst=1:2 -sure -afile=\"ERR.TXT\"" + Own(kSys3, kSys2),
         "not the job line's"},
        {ArgsOf(good), "Ghost.exe -nousb -clone,mode=pcopy,src=1:1,dst=1:2 -sure", "job line is refused"},
        {ArgsOf("Ghost.exe -clone,mode=pload,src=\"1:3\\a.gho:1\",dst=1:2 -sure -afile=\"C:\\E.TXT\"" +
                Own(kSys3, kSys2)),
         "", "no plain file name"},
        {ArgsOf("Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\a.gho:1\",dst=1:2 -sure -ia" + Own(kSys3, kSys2)), "",
         "unknown switch"},
        // Code page 936 bytes that were not read into UTF-8 (深度 in code page 936).
        {ArgsOf("Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\\xC9\xEE\xB6\xC8.gho:1\",dst=1:2 -sure" +
                Own(kSys3, kSys2)),
         "", "no UTF-8 text"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(PlanGhostRun(c.args, c.line, kPc, {}, why).has_value()) << c.reason;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    std::string why;
    EXPECT_TRUE(PlanGhostRun(ArgsOf(good), good, kPc, {}, why).has_value()) << why;
}

// -qwinplace: a load whose image lies on its target, and only that; without the switch such
// a load stays refused, and a dump never takes it.
TEST(GhostPlan, InPlaceOnlyForAnImageOnItsTarget) {
    const std::string onTarget = "Ghost.exe -nousb -clone,mode=pload,src=\"1:2\\QWGhost\\System\\a.gho:1\",dst=1:2 -sure";
    const std::string elsewhere = "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\QWGhost\\System\\a.gho:1\",dst=1:2 -sure";
    struct Case {
        std::string line;
        bool planned, inPlace;
        std::string reason;
    } cases[] = {
        {onTarget + " -qwinplace" + Own(kSys2, kSys2), true, true, ""},
        {onTarget + Own(kSys2, kSys2), false, false, "lies on the partition 1:2 itself"},
        {elsewhere + " -qwinplace" + Own(kSys3, kSys2), false, false,
         "-qwinplace is given, but the image file \\QWGhost\\System\\a.gho lies on partition 1:3, not on the "
         "partition 1:2 itself"},
        {elsewhere + Own(kSys3, kSys2), true, false, ""},
        {"Ghost.exe -nousb -clone,mode=pdump,src=1:2,dst=\"1:2\\a.gho\" -sure -qwinplace" + Own(kSys2, kSys2, ""), false,
         false, "-qwinplace is for a load"},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto plan = PlanGhostRun(ArgsOf(c.line), c.line, kPc, {}, why);
        ASSERT_EQ(plan.has_value(), c.planned) << c.line << ": " << why;
        if (plan) {
            EXPECT_EQ(plan->inPlace, c.inPlace) << c.line;
            EXPECT_EQ(plan->partition, plan->inPlace ? plan->imageHome : plan->partition) << c.line;
        } else {
            EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        }
    }
    // An encrypted target that holds its own image cannot be read: refused, nothing changed.
    std::string why;
    const std::string line = onTarget + " -qwinplace" + Own(kSys2, kSys2);
    EXPECT_FALSE(PlanGhostRun(ArgsOf(line), line, kPc, {{0, 1}}, why).has_value());
    EXPECT_NE(why.find("BitLocker-encrypted"), std::string::npos) << why;
}

// The numbers say where to look; the identities say whether what is there is what the
// staging meant. Every mismatch is refused before any disk is touched, with what was found.
TEST(GhostPlan, HoldsTheNumbersToTheIdentities) {
    const std::string load = "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\a.gho:1\",dst=1:2 -sure";
    const std::string fromGpt = "Ghost.exe -nousb -clone,mode=pload,src=\"2:1\\a.gho:1\",dst=1:2 -sure";
    const std::string dump = "Ghost.exe -nousb -clone,mode=pdump,src=1:2,dst=\"1:3\\a.gho\" -sure";
    // Two disks that carry the boot disk's signature (a cloned disk); a stick that does.
    std::vector<bootjob::NumberedDisk> twins = kPc;
    twins[2] = {false, {1048576}, kBoot};
    std::vector<bootjob::NumberedDisk> stickTwin = kPc;
    stickTwin[1].identity = kBoot;
    struct Case {
        const char* what;
        std::string line;
        const std::vector<bootjob::NumberedDisk>* pc;
        std::string reason;  // "" when the plan is taken
    } cases[] = {
        {"as staged", load + Own(kSys3, kSys2), &kPc, ""},
        {"another disk's signature", load + Own("mbr:deadbeef@52428800000", kSys2), &kPc,
         "source: the partition 1:3 is on disk mbr:1a2b3c4d at offset 52428800000, not the job's mbr:deadbeef at "
         "offset 52428800000"},
        {"another offset", load + Own(kSys3, kSys1), &kPc,
         "target: the partition 1:2 is on disk mbr:1a2b3c4d at offset 105906176, not the job's mbr:1a2b3c4d at "
         "offset 1048576"},
        {"the number names another partition than the identity", load + Own(kSys2, kSys2), &kPc,
         "source: the partition 1:3 is on disk mbr:1a2b3c4d at offset 52428800000"},
        {"two disks share the signature", load + Own(kSys3, kSys2), &twins,
         "two disks carry the identity mbr:1a2b3c4d"},
        {"a USB stick unseen under -nousb shares it", load + Own(kSys3, kSys2), &stickTwin, ""},
        {"a GPT disk by its GUID", fromGpt + Own(kGpt1, kSys2), &kPc, ""},
        {"a GPT disk by another GUID", fromGpt + Own("gpt:6e1f0a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5c@1048576", kSys2), &kPc,
         "not the job's gpt:6e1f0a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5c"},
        {"a GPT disk by an MBR signature", fromGpt + Own("mbr:00000000@1048576", kSys2), &kPc,
         "is on disk " + kGpt + " at offset 1048576, not the job's mbr:00000000"},
        {"a number past the disk, with an identity",
         "Ghost.exe -nousb -clone,mode=pload,src=\"1:4\\a.gho:1\",dst=1:2 -sure" + Own(kSys3, kSys2), &kPc,
         "there is no partition 1:4 (the job names " + kSys3 + ")"},
        {"no -qwsrc", load + " -qwdst=" + kSys2 + " -qwimage=sha256:" + kDigest, &kPc,
         "the job names no identity for its source (-qwsrc)"},
        {"no -qwdst", load + " -qwsrc=" + kSys3 + " -qwimage=sha256:" + kDigest, &kPc,
         "the job names no identity for its target (-qwdst)"},
        {"a restore without -qwimage", load + Own(kSys3, kSys2, ""), &kPc,
         "the job names no digest of its image (-qwimage)"},
        {"a backup with -qwimage", dump + Own(kSys2, kSys3), &kPc, "-qwimage names the image a dump writes"},
        {"a backup as staged", dump + Own(kSys2, kSys3, ""), &kPc, ""},
        {"a digest of other than 64 hex digits", load + Own(kSys3, kSys2, kDigest.substr(1)), &kPc,
         "bad image digest"},
        {"an identity in upper case", load + Own("mbr:1A2B3C4D@52428800000", kSys2), &kPc, "bad partition identity"},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto plan = PlanGhostRun(ArgsOf(c.line), c.line, *c.pc, {}, why);
        if (c.reason.empty()) {
            EXPECT_TRUE(plan.has_value()) << c.what << ": " << why;
        } else {
            EXPECT_FALSE(plan.has_value()) << c.what;
            EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        }
    }
}

// A BitLocker-encrypted partition cannot be read: no dump of it, no image file on it; a
// restore onto it is planned, to format it whole, and says so.
TEST(GhostPlan, EncryptedPartitions) {
    const std::string load = "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\a.gho:1\",dst=1:2 -sure" + Own(kSys3, kSys2);
    const std::string dump = "Ghost.exe -nousb -clone,mode=pdump,src=1:2,dst=\"1:3\\a.gho\" -sure" + Own(kSys2, kSys3, "");
    const bootjob::PartitionIndex sys1{0, 0}, sys2{0, 1}, sys3{0, 2};
    struct Case {
        const char* what;
        std::string line;
        std::vector<bootjob::PartitionIndex> encrypted;
        std::string reason;  // "" when the plan is taken
        bool targetEncrypted;
    } cases[] = {
        {"a restore, nothing encrypted", load, {}, "", false},
        {"a restore onto an encrypted partition", load, {sys2}, "", true},
        {"a restore, another partition encrypted", load, {sys1}, "", false},
        {"a restore from an image on an encrypted partition", load, {sys3},
         "the image file \\a.gho lies on partition 1:3, which is BitLocker-encrypted", false},
        {"both encrypted", load, {sys2, sys3}, "which is BitLocker-encrypted", false},
        {"a backup, nothing encrypted", dump, {}, "", false},
        {"a backup of an encrypted partition", dump, {sys2},
         "partition 1:2 is BitLocker-encrypted: its files cannot be read here, so it cannot be backed up", false},
        {"a backup into an image on an encrypted partition", dump, {sys3},
         "the image file \\a.gho lies on partition 1:3, which is BitLocker-encrypted", false},
        {"a backup, another partition encrypted", dump, {sys1}, "", false},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto plan = PlanGhostRun(ArgsOf(c.line), c.line, kPc, c.encrypted, why);
        if (c.reason.empty()) {
            ASSERT_TRUE(plan.has_value()) << c.what << ": " << why;
            EXPECT_EQ(plan->targetEncrypted, c.targetEncrypted) << c.what;
        } else {
            EXPECT_FALSE(plan.has_value()) << c.what;
            EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
            EXPECT_NE(why.find("nothing was changed"), std::string::npos) << c.what << ": " << why;
        }
    }
}

TEST(GhostPlan, ErrorFileIsFoundEvenInRefusedArguments) {
    EXPECT_EQ(ErrorFileOf({"-bogus", "-AFILE=Err.Log"}), "Err.Log");
    EXPECT_EQ(ErrorFileOf({"-afile=..\\x"}), "GHOSTERR.TXT");
    EXPECT_EQ(ErrorFileOf({"-afile=/etc/x"}), "GHOSTERR.TXT");
    EXPECT_EQ(ErrorFileOf({"-afile="}), "GHOSTERR.TXT");
    EXPECT_EQ(ErrorFileOf({}), "GHOSTERR.TXT");
}

}  // namespace
}  // namespace qw::imaging
