#include "deploy/countdown.h"

#include <gtest/gtest.h>

#include <vector>

namespace qw {
namespace {

// Records what was started and the flag's value at that moment.
class RecordingProcesses : public Processes {
public:
    // Keeps a reference, so the RunState must outlive this object; the tests declare it first.
    explicit RecordingProcesses(const RunState& state) : state_(state) {}
    std::unique_ptr<Process> Start(const std::string&, int) override { return nullptr; }
    bool Exec(const std::string& commandLine, int showMode) override {
        // The flag is copied during the call: read after the tick, it could not show whether it
        // was set before the command or after.
        execs.push_back({commandLine, showMode, state_.SkipExitPrompt});
        return true;
    }
    bool SetCurrentDirectory(const std::string&) override { return true; }
    std::string CurrentDirectory() override { return "C:\\"; }
    void PumpMessages() override {}
    void WaitForMessages(uint32_t) override {}

    struct Started {
        std::string commandLine;
        int showMode;
        uint8_t skipExitPromptThen;
    };
    std::vector<Started> execs;

private:
    const RunState& state_;
};

// Timer3 fires once per 1000 ms of the fake clock while it is enabled.
struct FakeTimer3 {
    bool enabled = true;
    int elapsedMs = 0;
};

TEST(RestartCountdown, CountsDownOnceASecondAndRestartsAtZero) {
    RunState state;
    RecordingProcesses processes(state);
    RestartCountdown countdown;
    FakeTimer3 timer;
    std::vector<std::string> labels;
    int restartAtMs = -1;
    // The 60-second cap ends the loop even if the countdown never disables the timer; the label
    // check then fails instead of the test hanging.
    while (timer.enabled && timer.elapsedMs < 60000) {
        // Time moves before the tick, so "(9)" comes at 1000 ms and "(0)" at 10000 ms.
        timer.elapsedMs += 1000;
        const auto tick = countdown.OnTimer(processes, state);
        labels.push_back(tick.label);
        timer.enabled = tick.timerEnabled;
        if (tick.restartIssued) restartAtMs = timer.elapsedMs;
        EXPECT_EQ(tick.restartIssued, tick.label == "(0)") << tick.label;
        EXPECT_EQ(processes.execs.size(), tick.label == "(0)" ? 1u : 0u) << tick.label;
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"(9)", "(8)", "(7)", "(6)", "(5)", "(4)", "(3)", "(2)", "(1)", "(0)"}));
    EXPECT_EQ(restartAtMs, 10000) << "the restart comes ten seconds after the countdown starts";
    EXPECT_FALSE(timer.enabled) << "and the timer stops with it";
    ASSERT_EQ(processes.execs.size(), 1u);
    EXPECT_EQ(processes.execs[0].commandLine, "cmd /c shutdown /r /t 0 ");
    EXPECT_EQ(processes.execs[0].showMode, kShowHidden);
    EXPECT_EQ(processes.execs[0].skipExitPromptThen, 1) << "the window must close without asking";
}

TEST(RestartCountdown, RestartNowIssuesTheCommandOnEveryClickAndTheTimerGoesOn) {
    RunState state;
    RecordingProcesses processes(state);
    RestartCountdown countdown;
    EXPECT_EQ(countdown.OnTimer(processes, state).label, "(9)");
    countdown.RestartNow(processes, state);
    countdown.RestartNow(processes, state);
    ASSERT_EQ(processes.execs.size(), 2u);
    for (const auto& e : processes.execs) {
        EXPECT_EQ(e.commandLine, "cmd /c shutdown /r /t 0 ");
        EXPECT_EQ(e.skipExitPromptThen, 1);
    }
    // The two clicks left the count alone: it goes from 9 to 8.
    const auto tick = countdown.OnTimer(processes, state);
    EXPECT_EQ(tick.label, "(8)");
    EXPECT_TRUE(tick.timerEnabled);
}

TEST(RestartCountdown, IsNeverReset) {
    RunState state;
    RecordingProcesses processes(state);
    RestartCountdown countdown;
    // Ten ticks run from 9 down to 0, and the tenth issues the first of the two restarts counted
    // below.
    for (int i = 0; i < 10; ++i) (void)countdown.OnTimer(processes, state);
    // Enabled again later in the same run, the next tick restarts at once.
    const auto tick = countdown.OnTimer(processes, state);
    EXPECT_EQ(tick.label, "(-1)");
    EXPECT_TRUE(tick.restartIssued);
    EXPECT_EQ(processes.execs.size(), 2u);
}

}  // namespace
}  // namespace qw
