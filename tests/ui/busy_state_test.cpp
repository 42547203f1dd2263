// The program's one busy state: while a personal copy, a staging or a cancel holds the
// window's thread (its waits let clicks through), nothing else that copies, stages, cancels
// or restarts starts; the countdown's restart waits; closing during a copy asks, stops the
// copy at its next file with its report, and then closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "backup/backup_fixture.h"
#include "platform/sim/boot_state.h"

namespace qw::test {
namespace {

using Lines = std::vector<std::string>;

// The trailing space is part of the command line as it is run and has to stay in the text searched
// for.
size_t Restarts(UiMachine& pc) { return pc.EventLines("run cmd /c shutdown /r /t 0 ").size(); }

// Each comparison adds 1 when it holds, so only calls that read exactly "modal TForm4" are
// counted.
size_t Modals(const Lines& calls) {
    size_t n = 0;
    for (const auto& c : calls) n += c == "modal TForm4";
    return n;
}

// Runs `during` once, at the first wait of the work that follows that lets messages through.
void OnceWhileBusy(BackupPc& pc, std::function<void()> during) {
    // The flag is set before the callback runs, because the clicks in it may wait too and come
    // back here. It lives inside the lambda, so each call of this function starts with a new one.
    // The hook stays installed afterwards but does nothing more.
    pc.sim().processes().onPump = [during, done = false]() mutable {
        if (done) return;
        done = true;
        during();
    };
}

const std::string kDocsBackup = std::string(kDataBak) + "\\我的文档";

void WriteDocuments(BackupPc& pc, int count) {
    // Numbering from 100 gives names of equal length, f100.txt, f101.txt and so on, which Copied
    // builds in the same way.
    for (int i = 0; i < count; ++i) pc.Write(std::string(kDocs) + "\\f" + std::to_string(100 + i) + ".txt", "x");
}

// Counts by existence only, so it can be asked in the middle of a copy. With count 5 it looks for
// f100.txt to f104.txt and gives 0 to 5.
int Copied(BackupPc& pc, const std::string& folder, int count) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += pc.Exists(folder + "\\f" + std::to_string(100 + i) + ".txt");
    return n;
}

TEST(BusyState, DuringAPersonalCopyNothingStagesCancelsOrCopiesAndTheCopyFinishes) {
    // Each case names the control to click during the copy. Button5 first gets an image file and a
    // selection, and Label20 gets Label22 turned on, so that a missing choice is not what turns
    // the click down.
    const struct {
        const char* control;
        const char* status;  // where the refusal is said
        std::function<void(BackupPc&)> prepare;
    } cases[] = {
        {"Label69", "Label70", [](BackupPc&) {}},
        {"Label68", "Label70", [](BackupPc&) {}},
        {"Label102", "Label70", [](BackupPc&) {}},
        {"Label104", "Label103", [](BackupPc&) {}},
        {"Label101", "Label46", [](BackupPc&) {}},
        {"Button5", "Label46",
         [](BackupPc& pc) {
             pc.Write(pc.state.SystemDir + "\\win7.gho", "image");
             pc.main.SelectedImageFile = "win7.gho";
         }},
        {"Label20", "Label29", [](BackupPc& pc) { pc.TurnOn({"Label22"}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        BackupPc pc;
        WriteDocuments(pc, 5);
        c.prepare(pc);
        pc.TurnOn({"Label50"});
        // Each dialog would be confirmed: only the busy state keeps the click from staging.
        pc.screen.onModal = [](ui::Form& dialog) {
            dialog.Click("Label4");
            dialog.Click("Label9");
        };
        // Taken before the copy, to be compared with the lines after it.
        const auto boot = sim::BootConfigLines(pc.machine());
        (void)pc.TakeCalls();
        // The caption and colour are read inside the callback, at the moment of the refusal, since
        // the copy goes on afterwards and may change the labels.
        std::string said;
        ui::Colour colour = ui::kBlack;
        OnceWhileBusy(pc, [&] {
            pc.main.Click(c.control);
            said = pc.main.at(c.status).caption;
            colour = pc.main.at(c.status).textColour;
        });
        // The whole copy runs inside this click, and the callback with it, so both are over when
        // the checks begin.
        pc.main.Click("Label48");
        // The text stays empty if the callback never ran, so this also shows that the click fell
        // into the copy.
        EXPECT_EQ(said, ui::busy_text::kPersonalCopy);
        EXPECT_EQ(colour, ui::kRed);
        EXPECT_EQ(Modals(pc.TakeCalls()), 0u) << "no dialog of a staging";
        EXPECT_EQ(Restarts(pc), 0u);
        EXPECT_EQ(sim::BootConfigLines(pc.machine()), boot) << "nothing staged";
        EXPECT_FALSE(pc.Exists("C:\\Ghost.ba_"));
        EXPECT_FALSE(pc.Folder(std::string(kDataBak) + "\\收藏夹"));
        EXPECT_EQ(Copied(pc, kDocsBackup, 5), 5) << "the copy finished";
        // The busy state has to be given back at the end, or each later job would be refused as
        // well.
        EXPECT_EQ(pc.state.Busy, BusyWork::None);
        EXPECT_TRUE(pc.Visible("Label48"));
    }
}

TEST(BusyState, DuringAStagingNoCopyNorCancelNorSecondStagingStarts) {
    BackupPc pc;
    WriteDocuments(pc, 2);
    pc.TurnOn({"Label50"});
    // The backup's own dialog is confirmed here, otherwise the staging would not go on.
    pc.screen.onModal = [](ui::Form& dialog) { dialog.Click("Label4"); };
    std::vector<std::pair<std::string, std::string>> said;
    // The refusals are collected and compared after the staging, once the callback has returned.
    OnceWhileBusy(pc, [&] {
        for (const auto& [control, status] : {std::pair{"Label48", "Label57"}, std::pair{"Label59", "Label57"},
                                              std::pair{"Label102", "Label70"}, std::pair{"Label68", "Label70"}}) {
            pc.main.Click(control);
            said.emplace_back(control, pc.main.at(status).caption);
        }
    });
    // This click starts the staging, and the four refused clicks happen inside it.
    pc.main.Click("Label69");
    for (const auto& [control, text] : said) EXPECT_EQ(text, ui::busy_text::kStaging) << control;
    // Without this count the loop above would pass on an empty list if the callback had never run.
    EXPECT_EQ(said.size(), 4u);
    EXPECT_EQ(Modals(pc.TakeCalls()), 1u) << "only the backup's own dialog";
    EXPECT_FALSE(pc.Folder(kDocsBackup)) << "no copy ran";
    EXPECT_EQ(Restarts(pc), 1u) << "the staging itself went on to its restart";
}

TEST(BusyState, TheCountdownsRestartWaitsForACopyToEnd) {
    BackupPc pc;
    pc.Write(pc.state.SystemDir + "\\win7.gho", "image");
    pc.main.SelectedImageFile = "win7.gho";
    pc.main.Click("Button5");
    ASSERT_TRUE(pc.main.at("Timer3").enabled);
    pc.main.TimerFired("Timer3");  // (9)
    WriteDocuments(pc, 3);
    pc.TurnOn({"Label50"});
    // The start value 99 can't pass the later check for 0, so a callback that never ran is
    // noticed.
    size_t restartsDuring = 99;
    std::string countDuring;
    OnceWhileBusy(pc, [&] {
        // Twelve ticks are more than the nine seconds left, so a count that was still running
        // would reach its restart here. The click on Label45 then asks for the restart directly.
        for (int i = 0; i < 12; ++i) pc.main.TimerFired("Timer3");
        pc.main.Click("Label45");
        restartsDuring = Restarts(pc);
        countDuring = pc.main.at("Label47").caption;
    });
    pc.main.Click("Label48");
    EXPECT_EQ(restartsDuring, 0u);
    EXPECT_EQ(countDuring, "(9)") << "the count stands still";
    EXPECT_EQ(Copied(pc, kDocsBackup, 3), 3);
    int ticks = 0;
    // The limit of 20 ends the loop even if the timer is never switched off.
    while (pc.main.at("Timer3").enabled && ticks < 20) {
        pc.main.TimerFired("Timer3");
        ++ticks;
    }
    // The count stood at (9) before the copy, and nine ticks end it. Had the twelve ticks during
    // the copy counted, fewer would be left.
    EXPECT_EQ(ticks, 9) << "the nine seconds left, after the copy";
    EXPECT_EQ(Restarts(pc), 1u);
}

TEST(BusyState, ClosingDuringACopyAsksThenStopsItAtTheNextFileReportsAndCloses) {
    // There must be enough files that a copy stopped soon after its first one still has some left
    // to do.
    constexpr int kFiles = 20;
    const struct {
        const char* what;
        const char* toggle;
        const char* button;
        const char* stopped;
    } cases[] = {
        {"one-key backup", "Label50", "Label48", ui::busy_text::kBackupStopped},
        {"one-key restore", "Label50", "Label59", ui::busy_text::kRestoreStopped},
        {"wizard backup", "Label22", "Label20", ui::busy_text::kBackupStopped},
    };
    for (const auto& c : cases)
        for (const DialogAnswer answer : {DialogAnswer::Yes, DialogAnswer::No}) {
            const bool yes = answer == DialogAnswer::Yes;
            SCOPED_TRACE(std::string(c.what) + (yes ? " yes" : " no"));
            BackupPc pc;
            WriteDocuments(pc, kFiles);
            pc.TurnOn({c.toggle});
            std::string watched = kDocsBackup;
            // A restore needs a backup to read, so one is made first. The originals are then
            // deleted, so that the files counted in kDocs are those the restore has put back.
            if (std::string(c.button) == "Label59") {
                pc.main.Click("Label48");  // the backup the restore copies back
                for (int i = 0; i < kFiles; ++i)
                    ASSERT_TRUE(pc.platform().fileOps.DeleteFile(std::string(kDocs) + "\\f" + std::to_string(100 + i) +
                                                                 ".txt"));
                watched = kDocs;
            }
            (void)pc.TakeCalls();
            pc.ClearEvents();
            // The answer is set before the copy starts, because the question comes up while the
            // click below is still running.
            pc.sim().dialogs().ScriptAnswer(answer);
            bool asked = false;
            pc.sim().processes().onPump = [&] {
                // After the first file, as a person closes during the copy.
                if (asked || Copied(pc, watched, kFiles) == 0) return;
                asked = true;
                pc.main.Click("Label2");
            };
            pc.main.Click(c.button);
            // The hook refers to locals of this loop turn, so it is taken off once the copy has
            // ended.
            pc.sim().processes().onPump = nullptr;
            const Lines questions = pc.EventLines("question ");
            // Must stop the test when it fails, because the next line reads the first element.
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_NE(questions[0].find(ui::busy_text::kStopCopyQuestion), std::string::npos) << questions[0];
            const int copied = Copied(pc, watched, kFiles);
            const Lines messages = pc.EventLines("message ");
            if (yes) {
                // With yes, the count lies between 1 and 19: the file in hand is finished, and at
                // least one is not started.
                EXPECT_LT(copied, kFiles) << "stopped at the next file";
                EXPECT_GE(copied, 1);
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_NE(messages[0].find(c.stopped), std::string::npos) << messages[0];
                EXPECT_EQ(pc.TakeCalls().back(), "closed TForm1") << "closed after the report";
                EXPECT_EQ(pc.state.QuitRequested, 1);
            } else {
                // With no, the copy runs to its end without a report, and the window stays open.
                EXPECT_EQ(copied, kFiles);
                EXPECT_TRUE(messages.empty());
                const Lines calls = pc.TakeCalls();
                EXPECT_EQ(std::count(calls.begin(), calls.end(), "closed TForm1"), 0);
                EXPECT_EQ(pc.state.QuitRequested, 0);
            }
            EXPECT_EQ(pc.state.Busy, BusyWork::None);
        }
}

}  // namespace
}  // namespace qw::test
