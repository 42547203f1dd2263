// The boot-time imaging tool's plan: what it reads from its arguments and which
// partitions they name, before it touches any disk.
#include "ghost_plan.h"

#include <gtest/gtest.h>

namespace qw::imaging {
namespace {

// Disk 1 boots; a USB stick comes second in firmware order.
const std::vector<bootjob::NumberedDisk> kPc = {{false, {1048576, 105906176, 52428800000}}, {true, {1048576}},
                                                {false, {1048576}}};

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
         "-rb -fx -afile=\"GHOSTERR.TXT\"",
         true, {0, 1}, {0, 2}, "\\QWGhost\\System\\win7.gho", 1, 0},
        // Under -nousb the stick is unseen: disk 2 is the third disk.
        {"Ghost.exe -nousb -clone,mode=pload,src=\"2:1\\QWGhost\\System\\a.gho:1\",dst=\"1:1\" -fro -crcignore -sure "
         "-rb -fx -afile=\"GHOSTERR.TXT\"",
         true, {0, 0}, {2, 0}, "\\QWGhost\\System\\a.gho", 1, 0},
        {"Ghost.exe -nousb -clone,mode=pdump,src=\"1:2\",dst=\"1:3\\QWGhost\\SystemBak\\QWOSBAK.GHO\" -sure -rb "
         "-crcignore -fro -z3 -auto -afile=\"GHOSTERR.TXT\"",
         false, {0, 1}, {0, 2}, "\\QWGhost\\SystemBak\\QWOSBAK.GHO", 0, 3},
        // The runner reads the job from code page 936: the path arrives in UTF-8.
        {"Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\QWGhost\\System\\深度win7.gho:1\",dst=1:2 -sure",
         true, {0, 1}, {0, 2}, "\\QWGhost\\System\\深度win7.gho", 1, 0},
        // Without -nousb the stick counts.
        {"Ghost.exe -clone,mode=pdump,src=1:1,dst=\"2:1\\b.gho\" -sure", false, {0, 0}, {1, 0}, "\\b.gho", 0, 0},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto plan = PlanGhostRun(ArgsOf(c.line), c.line, kPc, why);
        ASSERT_TRUE(plan.has_value()) << c.line << ": " << why;
        EXPECT_EQ(plan->restore, c.restore);
        EXPECT_EQ(plan->partition, c.partition) << c.line;
        EXPECT_EQ(plan->imageHome, c.home) << c.line;
        EXPECT_EQ(plan->imagePath, c.path);
        EXPECT_EQ(plan->imagePartition, c.imagePartition);
        EXPECT_EQ(plan->compression, c.compression);
        EXPECT_EQ(plan->errorFile, "GHOSTERR.TXT");
    }
}

TEST(GhostPlan, RefusesWithTheReason) {
    const std::string good =
        "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\a.gho:1\",dst=1:2 -sure -afile=\"ERR.TXT\"";
    struct Case {
        std::vector<std::string> args;
        std::string line, reason;
    } cases[] = {
        {ArgsOf("Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\a.gho:1\",dst=1:2"), "", "-sure is missing"},
        {ArgsOf("Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\a.gho:1\",dst=1:3 -sure"), "", "itself"},
        {ArgsOf("Ghost.exe -nousb -clone,mode=pload,src=\"1:4\\a.gho:1\",dst=1:2 -sure"), "", "no partition 1:4"},
        {ArgsOf("Ghost.exe -nousb -clone,mode=pload,src=\"3:1\\a.gho:1\",dst=1:2 -sure"), "", "no partition 3:1"},
        {ArgsOf("Ghost.exe -nousb -clone,mode=pdump,src=2:2,dst=\"1:1\\a.gho\" -sure"), "", "no partition 2:2"},
        {ArgsOf(good), "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\b.gho:1\",dst=1:2 -sure -afile=\"ERR.TXT\"",
         "not the job line's"},
        {ArgsOf(good), "Ghost.exe -nousb -clone,mode=pcopy,src=1:1,dst=1:2 -sure", "job line is refused"},
        {ArgsOf("Ghost.exe -clone,mode=pload,src=\"1:3\\a.gho:1\",dst=1:2 -sure -afile=\"C:\\E.TXT\""), "",
         "no plain file name"},
        {ArgsOf("Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\a.gho:1\",dst=1:2 -sure -ia"), "", "unknown switch"},
        // Code page 936 bytes that were not read into UTF-8 (深度 in code page 936).
        {ArgsOf("Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\\xC9\xEE\xB6\xC8.gho:1\",dst=1:2 -sure"), "",
         "no UTF-8 text"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(PlanGhostRun(c.args, c.line, kPc, why).has_value()) << c.reason;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    std::string why;
    EXPECT_TRUE(PlanGhostRun(ArgsOf(good), good, kPc, why).has_value()) << why;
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
