#pragma once
// A one-shot job's attempts. The job and the boot path to the RAM disk stay until the imaging
// tool has finished; before each run the runner writes the attempt's number into a marker
// beside the job, so a start after a power cut knows the job ran before and did not finish.
// A job gets two attempts, never more. Shared by the boot-time runner and the simulated PC.
// Portable: no OS headers.
#include <string>

namespace qw::bootjob {

// Beside the job in the same root; a DOS 8.3 name.
inline constexpr const char* kAttemptFile = "ghost.try";
inline constexpr int kMaxAttempts = 2;

// The imaging tool's exit status when it failed after it began writing the target partition
// (a restore that had formatted it); 1 is a failure that left the target untouched.
inline constexpr int kToolStatusTargetTouched = 3;

// The marker's bytes: the attempt's number and CR LF.
std::string AttemptText(int attempt);
// The attempt a marker records: its leading decimal number (at most kMaxAttempts counts);
// a marker without one still says the job ran once.
int AttemptOf(const std::string& bytes);

enum class ToolEnd {
    Done,        // status 0
    Untouched,   // refused or failed before it touched the target (status 1), or never started
    Unfinished,  // failed after it began writing (status 3), or any other end: it may have
};

ToolEnd ToolEndOf(bool started, int exitStatus);

}  // namespace qw::bootjob
