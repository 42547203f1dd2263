// The job line as both the simulated PC and the boot-time runner read it, and the
// arguments the runner hands the imaging tool.
#include "bootjob/job_line.h"

#include <gtest/gtest.h>

namespace qw::bootjob {
namespace {

TEST(JobLine, ReadsTheToolNameAndRefsAsDosDoes) {
    struct Case {
        std::string line;
        bool ok;
        int srcDisk, srcPartition;
        std::string srcPath;
    } cases[] = {
        {"GHOST.EXE -clone,mode=pdump,src=1:1,dst=\"2:1\\b.gho\" -sure", true, 1, 1, ""},
        {"A:\\Ghost.exe -clone,MODE=PLOAD,SRC=\"1:2\\x\\a.gho:1\",dst=1:1 -sure", true, 1, 2, "\\x\\a.gho"},
        {"ghost -clone,mode=pload,src=\"10:12\\a.gho:2\",dst=\"1:1\" -sure", true, 10, 12, "\\a.gho"},
        // Code page 936 bytes in the path pass through; 0x5C as a trail byte stays in the path.
        {"Ghost.exe -clone,mode=pload,src=\"1:2\\\xD5\\\xE6\\a.gho:1\",dst=1:1 -sure", true, 1, 2,
         "\\\xD5\\\xE6\\a.gho"},
        {"Ghost.exe  -clone,mode=pload,src=\"1:2\\a.gho:1\",dst=1:1   -sure  ", true, 1, 2, "\\a.gho"},
        {"ghostx.exe -clone,mode=pload,src=\"1:2\\a.gho:1\",dst=1:1", false, 0, 0, ""},
        {"Ghost.exe -clone,mode=pload,src=\"0:2\\a.gho:1\",dst=1:1", false, 0, 0, ""},
        {"Ghost.exe -clone,mode=pload,src=\"1:2\\a.gho:1\",dst=1:1 -clone,mode=pdump,src=1:1,dst=1:2\\a", false, 0,
         0, ""},
        {"Ghost.exe -clone,mode=pload,src=\"1:2\\a.gho:1\",dst=1:1,extra=1", false, 0, 0, ""},
        {"", false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto cmd = ParseGhostCommand(c.line, &why);
        ASSERT_EQ(cmd.has_value(), c.ok) << c.line << ": " << why;
        if (!cmd) {
            EXPECT_FALSE(why.empty()) << c.line;
            continue;
        }
        EXPECT_EQ(cmd->src.disk, c.srcDisk) << c.line;
        EXPECT_EQ(cmd->src.partition, c.srcPartition) << c.line;
        EXPECT_EQ(cmd->src.path, c.srcPath) << c.line;
    }
    std::string why;
    EXPECT_FALSE(ParseGhostCommand("restart", &why));
    EXPECT_EQ(why.rfind("Bad command or file name", 0), 0u) << why;
}

// A load in place says so with its own switch; a dump cannot be one, and the switch counts once.
TEST(JobLine, TheInPlaceSwitchMarksALoadOnly) {
    const std::string load = "Ghost.exe -nousb -clone,mode=pload,src=\"1:1\\QWGhost\\System\\w.gho:1\",dst=1:1 -sure";
    const std::string dump = "Ghost.exe -nousb -clone,mode=pdump,src=1:1,dst=\"1:2\\b.gho\" -sure";
    const struct {
        std::string line;
        bool parses;
        bool inPlace;
    } cases[] = {
        {load, true, false},
        {load + " -qwinplace", true, true},
        {load + " -QWINPLACE", true, true},
        {load + " -qwinplace -qwinplace", false, false},
        {dump + " -qwinplace", false, false},
        {load + " -qwinplace=1", false, false},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto cmd = ParseGhostCommand(c.line, &why);
        EXPECT_EQ(cmd.has_value(), c.parses) << c.line << ": " << why;
        if (cmd) {
            EXPECT_EQ(cmd->inPlace, c.inPlace) << c.line;
        }
    }
}

// A job staged where the firmware gives no disk order says so once, on a load or a dump alike.
TEST(JobLine, TheByIdentitySwitchCountsOnce) {
    const std::string dump = "Ghost.exe -nousb -clone,mode=pdump,src=1:1,dst=\"1:2\\b.gho\" -sure";
    const struct {
        std::string line;
        bool parses, byIdentity;
    } cases[] = {
        {dump, true, false}, {dump + " -qwbyid", true, true}, {dump + " -qwbyid -QWBYID", false, false},
        {dump + " -qwbyid=1", false, false},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto cmd = ParseGhostCommand(c.line, &why);
        EXPECT_EQ(cmd.has_value(), c.parses) << c.line << ": " << why;
        if (cmd) {
            EXPECT_EQ(cmd->byIdentity, c.byIdentity) << c.line;
        }
    }
}

TEST(JobLine, SplitsTheCommandTailAsADosProgramReceivesIt) {
    struct Case {
        std::string line;
        std::vector<std::string> args;
    } cases[] = {
        {"Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\QWGhost\\System\\image.gho:1\",dst=1:2 -fro -crcignore -sure "
         "-rb -fx -afile=\"GHOSTERR.TXT\"",
         {"-nousb", "-clone,mode=pload,src=1:3\\QWGhost\\System\\image.gho:1,dst=1:2", "-fro", "-crcignore", "-sure",
          "-rb", "-fx", "-afile=GHOSTERR.TXT"}},
        {"Ghost.exe -nousb -clone,mode=pdump,src=\"1:2\",dst=\"3:1\\My Images\\a b.gho\" -sure",
         {"-nousb", "-clone,mode=pdump,src=1:2,dst=3:1\\My Images\\a b.gho", "-sure"}},
        {"Ghost.exe\t a\tb  ", {"a", "b"}},
        {"Ghost.exe \"\" x", {"", "x"}},
        {"Ghost.exe a\\\\\"b c\"", {"a\\b c"}},          // 2 backslashes + quote: one backslash, quoting
        {"Ghost.exe a\\\"b c", {"a\"b", "c"}},           // 1 backslash + quote: a literal quote
        {"Ghost.exe a\\\\b", {"a\\\\b"}},                // backslashes alone are literal
        {"Ghost.exe \"open to the end", {"open to the end"}},
        {"Ghost.exe \xD5\\ \"\xB0\xA1\"", {"\xD5\\", "\xB0\xA1"}},
        {"Ghost.exe", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitDosArguments(CommandTail(c.line)), c.args) << c.line;
}

}  // namespace
}  // namespace qw::bootjob

namespace qw::bootjob {
namespace {

TEST(JobLines, SplitAsTheRamDiskReadsThem) {
    const struct {
        const char* bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"Ghost.exe -x\r\nrestart\r\n", {"Ghost.exe -x", "restart"}},
        {"Ghost.exe -x\nrestart", {"Ghost.exe -x", "restart"}},
        {"Ghost.exe -x\r\nrestart\r", {"Ghost.exe -x", "restart"}},
        {"\r\n\r\nrestart\r\n", {"", "", "restart"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(JobLines(c.bytes), c.lines) << c.bytes;
}

}  // namespace
}  // namespace qw::bootjob
