// What the RAM system shows while it works, and the choice after a load that did not finish.
#include <gtest/gtest.h>

#include "boottime/boot_log.h"
#include "boottime/contract.h"
#include "boottime/screen_texts.h"
#include "fake_machine.h"

namespace qw::boottime::test {
namespace {

const std::string kP2 = "mbr:1a2b3c4d@2097152", kP3 = "mbr:1a2b3c4d@3145728";
const std::string kDigest = "a35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a";
const std::string kLoad = "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\QWGhost\\System\\image.gho:1\",dst=1:2 -sure "
                          "-afile=\"GHOSTERR.TXT\" -qwsrc=" + kP3 + " -qwdst=" + kP2 + " -qwimage=sha256:" + kDigest;
const std::string kRestore = "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\QWGhost\\SystemBak\\QWOSBAK.GHO:1\",dst=1:2 "
                             "-sure -afile=\"GHOSTERR.TXT\" -qwsrc=" + kP3 + " -qwdst=" + kP2 + " -qwimage=sha256:" + kDigest;
const std::string kDump = "Ghost.exe -nousb -clone,mode=pdump,src=\"1:2\",dst=\"1:3\\QWGhost\\SystemBak\\QWOSBAK.GHO\" -sure "
                          "-afile=\"GHOSTERR.TXT\" -qwsrc=" + kP2 + " -qwdst=" + kP3;

const ToolResult kDone{true, 0, false, "", "", ""};
const ToolResult kUnfinished{true, 3, false, "", "", ""};
const ToolResult kRefused{true, 1, true, "Ghost aborted: the image file is damaged\r\n", "", ""};

class RunnerScreen : public ::testing::Test {
protected:
    FakeMachine pc;
    std::string console;
    BootLog log{[this](const std::string& l) { console += l; }};

    void SetUp() override {
        auto& d = pc.AddDisk("sda", 3);
        d.info.mbrSignature = 0x1a2b3c4d;
        d.info.partitions[1].windowsLetter = 'C';
        d.info.partitions[2].windowsLetter = 'D';
    }
    FakeFiles& Boot() { return pc.Files("/dev/sda1"); }
    void Stage(const std::string& line, const std::string& marker = "") {
        auto& f = Boot();
        f.files["Novari.ima"] = {"ramdisk", kProtected};
        f.files["Ghost.ba_"] = {line + "\r\nrestart\r\n", kArchive};
        f.files["Boot/BCD"] = {"store with the one-time entry", kArchive};
        f.files["Boot/BCD_"] = {"old store", kArchive};
        if (!marker.empty()) f.files["ghost.try"] = {marker, kArchive};
    }
    void Run() { RunBootSet({"one-shot", "/Novari.ima", "", "", ""}, pc, log); }
    bool JobStays() { return Boot().files.count("Ghost.ba_") > 0; }
    bool Shown(const std::string& text) const {
        for (const auto& s : pc.shown) {
            if (s.doing == text) return true;
            for (const auto& l : s.lines)
                if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

// A load's last allowed attempt stopped after it began writing: R runs it once more, counted
// (a power cut during it comes back to the same question); Esc or nobody gives it up.
TEST_F(RunnerScreen, AfterAnUnfinishedLoadTheChoiceRunsItOnceMoreOrGivesItUp) {
    const struct {
        const char* name;
        std::string marker;              // ghost.try when the PC starts
        std::vector<ToolResult> runs;    // the tool's runs at this start
        std::vector<int> keys;
        int toolRuns;
        bool jobStays;
        std::string markerAfter;         // "" when gone
        std::vector<std::string> logged;
    } cases[] = {
        {"second attempt unfinished, R, then done", "1\r\n", {kUnfinished, kDone}, {'r'}, 2, false, "",
         {"R runs the job once more", "R pressed: the job runs once more", "attempt 3 of 2", "the job is done"}},
        {"second attempt unfinished, Esc", "1\r\n", {kUnfinished}, {27}, 1, false, "",
         {"Esc pressed: the job is given up", "the job is given up and the old boot menu is back"}},
        {"second attempt unfinished, nobody there", "1\r\n", {kUnfinished}, {}, 1, false, "",
         {"nobody answered", "the job is given up"}},
        {"other keys are no answer", "1\r\n", {kUnfinished}, {'x', ' '}, 1, false, "", {"nobody answered"}},
        {"two cuts before: asked at once, R, done", "2\r\n", {kDone}, {'r'}, 1, false, "",
         {"says attempt 2", "R pressed", "attempt 3 of 2", "the job is done"}},
        {"R, unfinished again: asked again", "1\r\n", {kUnfinished, kUnfinished}, {'r', 27}, 2, false, "",
         {"attempt 3 of 2", "Esc pressed"}},
        {"R, then the tool refuses: the old boot path back", "1\r\n", {kUnfinished, kRefused}, {'r'}, 2, false, "",
         {"failed before it touched partition 1:2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc = FakeMachine();
        console.clear();
        SetUp();
        Stage(kLoad, c.marker);
        pc.results.assign(c.runs.begin(), c.runs.end());
        pc.keys.assign(c.keys.begin(), c.keys.end());
        Run();
        EXPECT_EQ(pc.toolRuns, c.toolRuns) << console;
        EXPECT_EQ(JobStays(), c.jobStays) << console;
        EXPECT_EQ(Boot().files.count("ghost.try") ? Boot().files.at("ghost.try").bytes : "", c.markerAfter);
        EXPECT_EQ(Boot().files.at("Boot/BCD").bytes, "old store") << "every end puts the boot path back";
        for (const auto& l : c.logged) EXPECT_NE(console.find(l), std::string::npos) << l << "\n" << console;
        if (c.name == std::string("second attempt unfinished, nobody there")) {
            EXPECT_TRUE(Shown(screen_text::kWriteUnfinished));
            EXPECT_TRUE(Shown(screen_text::kImageIntact));
            EXPECT_TRUE(Shown(screen_text::kChoiceKeys));
            EXPECT_TRUE(Shown("无人操作时将在 1 分钟后重新启动")) << "the minutes count down";
        }
    }
}

// A power cut during the run R started comes back to the question at the next start.
TEST_F(RunnerScreen, ACutDuringTheRunAgainAsksAgainAtTheNextStart) {
    Stage(kLoad, "2\r\n");
    pc.keys = {'r'};
    pc.powerCutDuringTool = true;
    try {
        Run();
    } catch (const FakeMachine::PowerCut&) {
    }
    EXPECT_EQ(Boot().files.at("ghost.try").bytes, "3\r\n");
    pc.powerCutDuringTool = false;
    pc.keys = {27};
    console.clear();
    Run();
    EXPECT_NE(console.find("did not finish (E:\\ghost.try says attempt"), std::string::npos) << console;
    EXPECT_NE(console.find("Esc pressed"), std::string::npos) << console;
    EXPECT_EQ(pc.toolRuns, 1);
    EXPECT_FALSE(JobStays());
}

// A backup cut twice wrote only its image: Windows is as it was, so there is no question.
TEST_F(RunnerScreen, ABackupGivenUpAsksNothing) {
    Stage(kDump, "1\r\n");
    pc.results = {kUnfinished};
    pc.keys = {'r'};
    Run();
    EXPECT_EQ(pc.toolRuns, 1) << console;
    EXPECT_EQ(console.find("R runs the job once more"), std::string::npos) << "nobody was asked";
    EXPECT_TRUE(Shown(screen_text::kBackupUnfinished));
    EXPECT_TRUE(Shown(screen_text::kWindowsUntouched));
}

// What the person reads: the job's work with a bar from 0, then done; a refusal in plain words.
TEST_F(RunnerScreen, TheScreenSaysWhatIsDoneAndWhatWentWrong) {
    const struct {
        std::string line;
        ToolResult result;
        std::string doing;
        JobWork work;
        std::vector<std::string> after;  // what the last screens say
    } cases[] = {
        {kLoad, kDone, screen_text::kInstalling, JobWork::Load, {screen_text::kDone}},
        {kRestore, kDone, screen_text::kRestoring, JobWork::Load, {screen_text::kDone}},
        {kDump, kDone, screen_text::kBackingUp, JobWork::Dump, {screen_text::kDone}},
        {kLoad, kRefused, screen_text::kInstalling, JobWork::Load,
         {screen_text::kJobRefusedTitle, screen_text::kImageUnreadable, "镜像文件：\\QWGhost\\System\\image.gho",
          screen_text::kUntouched}},
        {"not a job", kDone, "", JobWork::Load, {screen_text::kJobUnreadable, screen_text::kWindowsUntouched}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        pc = FakeMachine();
        SetUp();
        Stage(c.line);
        pc.toolResult = c.result;
        Run();
        ASSERT_FALSE(pc.shown.empty());
        EXPECT_EQ(pc.shown.front().doing, screen_text::kPreparing);
        if (!c.doing.empty()) {
            const auto working = std::find_if(pc.shown.begin(), pc.shown.end(), [&](const ScreenState& s) { return s.doing == c.doing; });
            ASSERT_NE(working, pc.shown.end());
            EXPECT_EQ(working->percent, 0);
            EXPECT_EQ(working->work, c.work);
            EXPECT_TRUE(working->warning);
        }
        for (const auto& t : c.after) EXPECT_TRUE(Shown(t)) << t;
        EXPECT_FALSE(pc.shown.back().warning) << "the warning goes once nothing is written any more";
    }
}

}  // namespace
}  // namespace qw::boottime::test
