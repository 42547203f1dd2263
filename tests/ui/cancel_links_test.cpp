// The cancel links: "取消本次操作" during the install page's countdown, on the one-key page and
// on the home page when the program starts with a staging pending.
#include <gtest/gtest.h>

#include "deploy/cancel_staging.h"
#include "platform/sim/boot_simulator.h"
#include "platform/sim/boot_state.h"
#include "ui_fixture.h"

namespace qw::test {
namespace {

size_t Restarts(UiMachine& pc) { return pc.EventLines("run cmd /c shutdown /r /t 0 ").size(); }

TEST(CancelLinks, TheCountdownsLinkStopsTheRestartAndTakesTheStagingBack) {
    UiMachine pc;
    pc.Write(pc.state.SystemDir + "\\win7.gho", "image");
    // Files and boot lines are recorded after the image is written but before the staging, so the
    // comparison at the end demands that the cancel takes back everything the staging added.
    const auto files = pc.Snapshot();
    const auto menu = sim::BootConfigLines(pc.machine());
    EXPECT_FALSE(pc.Visible("Label101")) << "no link before a staging";
    pc.main.SelectedImageFile = "win7.gho";
    pc.main.Forward("ScrollBox7");
    pc.main.Click("Button5");
    ASSERT_TRUE(pc.Exists("C:\\Ghost.ba_"));
    ASSERT_TRUE(pc.Visible("Label101"));
    EXPECT_EQ(pc.main.at("Label101").caption, "取消本次操作");
    EXPECT_TRUE(pc.main.at("Label101").font.underline);

    // Three ticks bring the countdown under way, so the link is used in the middle of it.
    for (int i = 0; i < 3; ++i) pc.main.TimerFired("Timer3");
    pc.main.Click("Label101");
    EXPECT_FALSE(pc.main.at("Timer3").enabled);
    // rfind with position 0 gives 0 only when the caption begins with the text, so more may follow
    // it.
    EXPECT_EQ((pc.main.at("Label46").caption).rfind(cancel_text::kCancelled, 0), 0u) << pc.main.at("Label46").caption;
    EXPECT_EQ(pc.main.at("Label46").textColour, ui::kBlack);
    for (const char* gone : {"Image69", "Image71", "Label45", "Image64", "Label47", "Label101"})
        EXPECT_FALSE(pc.Visible(gone)) << gone;
    EXPECT_TRUE(pc.Visible("Image72"));
    EXPECT_EQ(Restarts(pc), 0u);
    EXPECT_EQ(pc.Snapshot(), files);
    EXPECT_EQ(sim::BootConfigLines(pc.machine()), menu);
    // Equal files and boot lines are one proof; this one lets the simulated PC start and sees it
    // reach Windows instead of a staged job.
    EXPECT_EQ(sim::BootOnce(pc.machine()).outcome, sim::BootOutcome::Windows);
}

// The one-key page's link used while the install page counts down: the countdown stops too,
// and neither a tick nor the restart-now button restarts the PC after the cancel.
TEST(CancelLinks, ACancelFromAnotherPageStopsTheCountdown) {
    // The staging is made on the install page and cancelled through Label102, whose answer appears
    // in Label70, while Timer3 belongs to the install page. The cancel therefore has to reach the
    // state of a page it was not used on.
    UiMachine pc;
    pc.Write(pc.state.SystemDir + "\\win7.gho", "image");
    pc.main.SelectedImageFile = "win7.gho";
    pc.main.Forward("ScrollBox7");
    pc.main.Click("Button5");
    ASSERT_TRUE(pc.main.at("Timer3").enabled);
    pc.main.TimerFired("Timer3");
    ASSERT_TRUE(pc.Visible("Label102"));
    pc.main.Click("Label102");
    EXPECT_EQ(pc.main.at("Label70").caption.rfind(cancel_text::kCancelled, 0), 0u) << pc.main.at("Label70").caption;
    EXPECT_FALSE(pc.main.at("Timer3").enabled);
    for (const char* gone : {"Label45", "Label47", "Label101"}) EXPECT_FALSE(pc.Visible(gone)) << gone;
    // Twelve ticks are more than the countdown had left after its first, so a timer that still
    // counted would restart the PC here.
    for (int i = 0; i < 12; ++i) pc.main.TimerFired("Timer3");
    pc.main.Click("Label45");
    EXPECT_EQ(Restarts(pc), 0u);
    EXPECT_EQ(pc.state.SkipExitPrompt, 0);
}

TEST(CancelLinks, AtStartTheHomePageSaysWhichJobWaits) {
    UiMachine pc;
    EXPECT_FALSE(pc.Visible("Label103"));
    EXPECT_FALSE(pc.Visible("Label104"));
    EXPECT_FALSE(pc.Visible("Label102"));
    // The job is staged through the deploy function and not by a click, so the window that is
    // already open plays no part in it.
    StageContext ctx = pc.Context();
    ASSERT_TRUE(StageSystemBackup(ctx).staged);

    // The program closed without the restart and started again.
    ui::MainForm again(ui::MainFormContext{pc.platform(), pc.state, pc.screen, pc.share, pc.confirm, true});
    EXPECT_TRUE(again.at("Label103").visible);
    EXPECT_EQ(again.at("Label103").caption, "提示：下次重启后将执行备份系统（镜像：" + pc.state.SystemBakImage + "）");
    EXPECT_TRUE(again.at("Label104").visible);
    EXPECT_EQ(again.at("Label104").caption, "取消本次操作");
    EXPECT_TRUE(again.at("Label102").visible) << "the one-key page offers it too";
    EXPECT_EQ(again.at("Label102").caption, "取消本次操作");

    again.Click("Label104");
    EXPECT_EQ((again.at("Label103").caption).rfind(cancel_text::kCancelled, 0), 0u) << again.at("Label103").caption;
    EXPECT_FALSE(again.at("Label104").visible);
    EXPECT_FALSE(again.at("Label102").visible);
    EXPECT_FALSE(pc.Exists("C:\\Ghost.ba_"));
    // The links being hidden shows only the window's view; this asks the platform itself whether a
    // staging is left.
    EXPECT_FALSE(FindPendingStagings(pc.platform()).Any());
}

TEST(CancelLinks, TheOneKeyPagesLinkSaysWhatHappened) {
    UiMachine pc;
    StageContext ctx = pc.Context();
    // Only the restore entry is installed, with no job for the next start, and so the link has
    // another caption and another answer than after a staging.
    ASSERT_TRUE(InstallRestoreEntry(ctx, "5").staged);
    ui::MainForm again(ui::MainFormContext{pc.platform(), pc.state, pc.screen, pc.share, pc.confirm, true});
    ASSERT_TRUE(again.at("Label102").visible);
    EXPECT_EQ(again.at("Label102").caption, "删除还原菜单项") << "only the lasting entry waits: the link says what it does";
    again.Click("Label102");
    EXPECT_EQ((again.at("Label70").caption).rfind(cancel_text::kEntryRemoved, 0), 0u) << again.at("Label70").caption;
    EXPECT_TRUE(again.at("Label70").visible);
    EXPECT_FALSE(again.at("Label102").visible);
    // Nothing left: a second click (were the link still there) would say so.
    EXPECT_EQ(CancelPendingStaging(pc.platform()).text, cancel_text::kNothingPending);
}

}  // namespace
}  // namespace qw::test
