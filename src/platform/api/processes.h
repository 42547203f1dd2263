#pragma once
// Starting outside programs, waiting for them, and the restart command.
#include <cstdint>
#include <memory>
#include <string>

namespace qw {

constexpr int kShowHidden = 0;  // SW_HIDE

class Process {
public:
    virtual ~Process() = default;
    // Waits up to `milliseconds`; true when the process has ended.
    virtual bool Wait(uint32_t milliseconds) = 0;
    virtual uint32_t ExitCode() = 0;
};

class Processes {
public:
    virtual ~Processes() = default;
    // CreateProcess in a new console with the show mode; nullptr when starting fails.
    virtual std::unique_ptr<Process> Start(const std::string& commandLine, int showMode) = 0;
    // WinExec: start and do not wait; false when starting fails.
    virtual bool Exec(const std::string& commandLine, int showMode) = 0;
    // Failures are ignored by callers.
    virtual bool SetCurrentDirectory(const std::string& folder) = 0;
    virtual std::string CurrentDirectory() = 0;
    // Lets pending window messages through during a long wait.
    virtual void PumpMessages() = 0;
    // Sleeps until a window message arrives or the time has passed, whichever comes first:
    // a wait between pumps that uses no processor time.
    virtual void WaitForMessages(uint32_t milliseconds) = 0;
};

}  // namespace qw
