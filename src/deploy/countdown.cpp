#include "deploy/countdown.h"

namespace qw {

void IssueRestart(Processes& processes, RunState& state) {
    state.SkipExitPrompt = 1;
    (void)processes.Exec(kRestartCommand, kShowHidden);
}

RestartCountdown::Tick RestartCountdown::OnTimer(Processes& processes, RunState& state) {
    if (stopped_) return {"(" + std::to_string(seconds_) + ")", false, false};
    --seconds_;
    Tick t{"(" + std::to_string(seconds_) + ")", true, false};
    if (seconds_ <= 0) {
        t.timerEnabled = false;
        t.restartIssued = true;
        IssueRestart(processes, state);
    }
    return t;
}

void RestartCountdown::RestartNow(Processes& processes, RunState& state) {
    if (!stopped_) IssueRestart(processes, state);
}

}  // namespace qw
