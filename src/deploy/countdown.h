#pragma once
// The install page's ten-second countdown to the restart, and the restart command itself.
#include <string>

#include "app/run_state.h"
#include "platform/api/processes.h"

namespace qw {

inline const char* const kRestartCommand = "cmd /c shutdown /r /t 0 ";

// Lets the main window close without asking, then restarts the computer at once.
void IssueRestart(Processes& processes, RunState& state);

// Seconds left before the automatic restart: 10 when the program starts, never reset. It is
// driven by Timer3's ticks (one a second while the timer is enabled).
class RestartCountdown {
public:
    struct Tick {
        std::string label;  // Label47's caption, "(9)" .. "(0)"
        bool timerEnabled;  // false once the restart is issued
        bool restartIssued;
    };

    // Timer3Timer.
    Tick OnTimer(Processes& processes, RunState& state);
    // Label45Click, the restart-now button; every click issues the command again and the
    // timer keeps running.
    void RestartNow(Processes& processes, RunState& state);
    // A cancel took the staging back: no tick or click restarts any more (a tick already
    // queued behind the cancel included).
    void Stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }
    int secondsLeft() const { return seconds_; }

private:
    int seconds_ = 10;
    bool stopped_ = false;
};

}  // namespace qw
