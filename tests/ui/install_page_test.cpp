// The install page: Button5 stages the downloaded image on a simulated PC and shows the
// outcome; Timer3, driven by a fake clock, counts down to the restart.
#include <gtest/gtest.h>

#include "ui_fixture.h"

namespace qw::test {
namespace {

using Lines = std::vector<std::string>;
// Restart commands the simulated PC ran, exactly as issued.
size_t Restarts(UiMachine& pc) { return pc.EventLines("run cmd /c shutdown /r /t 0 ").size(); }

// The result follows the order of the names given, not the form's own order, so expected lists
// must be written in the order of kOutcomeControls.
std::vector<std::string> Shown(const ui::MainForm& main, const Lines& names) {
    Lines out;
    for (const auto& n : names)
        if (main.at(n).visible) out.push_back(n);
    return out;
}
// Image72 is visible in every state checked below, so the other names are what tell the outcomes
// apart.
const Lines kOutcomeControls = {"Image72", "Image69", "Image70", "Image71", "Label45", "Image64", "Label47", "Label46"};

// Runs Timer3 on a fake clock while it is enabled: one tick per 1000 ms. Returns the
// countdown captions and, for each, whether the restart had been issued by then.
struct Countdown {
    Lines captions;
    int elapsedMs = 0;
    // Stays -1 when no restart was seen, which keeps that case distinct from a restart at time
    // zero.
    int restartsAtMs = -1;
};
Countdown RunTimer3(UiMachine& pc) {
    Countdown c;
    EXPECT_EQ(pc.main.at("Timer3").interval, 1000);
    // The 60000 ms limit ends the loop if the timer never switches itself off, so such a failure
    // shows up as wrong captions and not as a hang.
    while (pc.main.at("Timer3").enabled && c.elapsedMs < 60000) {
        // The clock moves before the tick, so the first tick counts as 1000 ms and the tenth as
        // 10000 ms.
        c.elapsedMs += pc.main.at("Timer3").interval;
        pc.main.TimerFired("Timer3");
        c.captions.push_back(pc.main.at("Label47").caption);
        // Only the first tick after which a restart exists is kept; later ones do not overwrite
        // it.
        if (c.restartsAtMs < 0 && Restarts(pc) > 0) c.restartsAtMs = c.elapsedMs;
    }
    return c;
}

TEST(InstallPage, StartsIdle) {
    UiMachine pc;
    EXPECT_EQ(Shown(pc.main, kOutcomeControls), Lines{"Image72"});
    EXPECT_TRUE(pc.main.at("Image63").visible);
    EXPECT_FALSE(pc.main.at("Timer3").enabled);
    // The caption starts at the full count. The first tick lowers it before it is read, which is
    // why the recorded captions begin with (9).
    EXPECT_EQ(pc.main.at("Label47").caption, "(10)");
    EXPECT_EQ(pc.main.at("Button5").caption, "安装系统");
}

TEST(InstallPage, SuccessShowsTheButtonAndCountsDownToTheRestart) {
    UiMachine pc;
    pc.Write(pc.state.SystemDir + "\\win7.gho", "image");
    // The selection is a bare file name; the image itself was written under SystemDir, where
    // staging looks for it.
    pc.main.SelectedImageFile = "win7.gho";
    pc.main.Forward("ScrollBox7");
    pc.ClearEvents();
    pc.main.Click("Button5");

    EXPECT_EQ(pc.TakeCalls(), (Lines{"show-application TForm1", "refresh TForm1"}));
    // The fake screen keeps the caption as it was at the refresh. Reading the label after the
    // click would not show this, because the handler has finished by then.
    EXPECT_EQ(pc.screen.refreshedCaptions, Lines{"提示:正在安装，请稍候....."}) << "painted before staging starts";
    EXPECT_EQ(pc.main.StageFailed, 0);
    EXPECT_EQ(pc.main.at("Label46").textColour, ui::kBlack);
    EXPECT_TRUE(pc.Exists("C:\\Ghost.ba_")) << "the job is staged";
    // Image70 is the one name missing from the list: it belongs to the failure outcome.
    EXPECT_EQ(Shown(pc.main, kOutcomeControls),
              (Lines{"Image72", "Image69", "Image71", "Label45", "Image64", "Label47", "Label46"}));
    EXPECT_TRUE(pc.main.at("Timer3").enabled);
    EXPECT_EQ(Restarts(pc), 0u) << "no restart before the countdown ends";

    const Countdown c = RunTimer3(pc);
    EXPECT_EQ(c.captions, (Lines{"(9)", "(8)", "(7)", "(6)", "(5)", "(4)", "(3)", "(2)", "(1)", "(0)"}));
    EXPECT_EQ(c.restartsAtMs, 10000) << "ten seconds after success";
    EXPECT_EQ(Restarts(pc), 1u);
    // The close below depends on this flag: with it set, Label2 closes the window and asks no
    // question.
    EXPECT_EQ(pc.state.SkipExitPrompt, 1);
    EXPECT_FALSE(pc.main.at("Timer3").enabled);

    // The window now closes without asking.
    pc.main.Click("Label2");
    EXPECT_EQ(pc.TakeCalls(), Lines{"closed TForm1"});
    EXPECT_EQ(pc.sim().dialogs().questionsAsked(), 0);
}

TEST(InstallPage, RestartNowIssuesTheCommandOnEveryClickAndTheTimerKeepsRunning) {
    UiMachine pc;
    pc.Write(pc.state.SystemDir + "\\win7.gho", "image");
    pc.main.SelectedImageFile = "win7.gho";
    pc.main.Click("Button5");
    // One tick first, so the unchanged (9) at the end shows that the clicks on Label45 leave the
    // count alone.
    pc.main.TimerFired("Timer3");
    pc.ClearEvents();
    pc.main.Click("Label45");
    pc.main.Click("Label45");
    EXPECT_EQ(Restarts(pc), 2u);
    EXPECT_EQ(pc.state.SkipExitPrompt, 1);
    EXPECT_TRUE(pc.main.at("Timer3").enabled);
    EXPECT_EQ(pc.main.at("Label47").caption, "(9)");
}

TEST(InstallPage, ClosingDuringTheCountdownStillAsks) {
    UiMachine pc;
    pc.Write(pc.state.SystemDir + "\\win7.gho", "image");
    pc.main.SelectedImageFile = "win7.gho";
    pc.main.Click("Button5");
    // One tick puts the form in the middle of the countdown, before the restart is issued, so the
    // exit prompt is still active.
    pc.main.TimerFired("Timer3");
    (void)pc.TakeCalls();
    pc.main.Click("Label2");  // no answer scripted: No
    EXPECT_EQ(pc.TakeCalls(), Lines{"kept TForm1"});
    EXPECT_TRUE(pc.Exists("C:\\Ghost.ba_")) << "the staging stays in place";
}

TEST(InstallPage, FailuresShowTheFailurePictureAndTheirText) {
    struct Case {
        const char* what;
        std::string profile;
        const char* image;  // written into SystemDir when not empty
        bool allowStandIns;
        // Compared exactly, so the trailing spaces in the first case are part of the expected
        // text.
        const char* text;
    };
    const Case cases[] = {
        {"image missing", Win7OnePartitionProfile(), "", true, "错误：系统路径不存在！   "},
        {"stand-ins on a real PC", Win7OnePartitionProfile(), "win7.gho", false,
         "错误：本程序携带的是测试用替身引导文件，不能在真实电脑上安装！"},
        {"Windows generation 10", Profile(10, R"([{"partitions": [{"letter": "C"}, {"letter": "D"}]}])"), "win7.gho",
         true, "错误：不支持当前系统的安装！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiMachine pc(c.profile);
        // A form of its own, because allowStandIns is fixed at construction. It shares the
        // machine's state and screen, so the checks below must read main and not pc.main.
        ui::MainForm main(ui::MainFormContext{pc.platform(), pc.state, pc.screen, pc.share, pc.confirm, c.allowStandIns});
        if (*c.image) pc.Write(pc.state.SystemDir + "\\" + c.image, "image");
        main.SelectedImageFile = "win7.gho";
        // Taken after the image is written, so the comparison covers only what the click does.
        const auto before = pc.Snapshot();
        main.Click("Button5");
        EXPECT_EQ(main.StageFailed, 1);
        EXPECT_EQ(main.at("Label46").caption, c.text);
        EXPECT_EQ(main.at("Label46").textColour, ui::kRed);
        EXPECT_EQ(Shown(main, kOutcomeControls), (Lines{"Image72", "Image70", "Label46"}));
        EXPECT_FALSE(main.at("Timer3").enabled);
        EXPECT_EQ(pc.Snapshot(), before) << "nothing is written";
        EXPECT_EQ(Restarts(pc), 0u);
    }
}

TEST(InstallPage, AJobFileThatCannotBeWrittenGoesToTheErrorBoxAndStops) {
    UiMachine pc;
    pc.Write("C:\\Ghost.ba_", "left by another tool");
    // An ASSERT, because without the protected attribute the job file could be written and the
    // rest of the test would mean nothing.
    ASSERT_TRUE(pc.platform().fileOps.SetAttributes("C:\\Ghost.ba_", kAttrProtected));
    pc.Write(pc.state.SystemDir + "\\win7.gho", "image");
    pc.main.SelectedImageFile = "win7.gho";
    pc.ClearEvents();
    pc.main.Click("Button5");
    EXPECT_EQ(pc.EventLines("message error "),
              Lines{"青苇一键重装系统 错误：无法创建任务文件 C:\\Ghost.ba_，请检查系统目录权限！"});
    // The flag stays 0 on this path too, so 0 alone does not prove that the job was staged. The
    // error box and the disabled timer tell the two apart.
    EXPECT_EQ(pc.main.StageFailed, 0);
    EXPECT_EQ(Shown(pc.main, kOutcomeControls), (Lines{"Image72", "Label46"})) << "neither outcome is shown";
    // The progress text set at the start of the click is still there, since neither outcome
    // replaced it.
    EXPECT_EQ(pc.main.at("Label46").caption, "提示:正在安装，请稍候.....");
    EXPECT_FALSE(pc.main.at("Timer3").enabled);
}

}  // namespace
}  // namespace qw::test
