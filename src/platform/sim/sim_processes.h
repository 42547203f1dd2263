#pragma once
// Outside programs on a simulated PC. A program runs only when its file exists on the
// machine (or it is a system command such as cmd); its effect is emulated in-process by
// the tool registered under its file name, and its command line is logged.
#include <functional>
#include <map>

#include "platform/api/processes.h"
#include "platform/sim/sim_machine.h"

namespace qw::sim {

// An emulated program: gets the machine, the full command line and the program path;
// returns its exit code.
using SimTool = std::function<uint32_t(SimMachine&, const std::string& commandLine, const std::string& program)>;

// Splits a command line into its program (quoted or up to the first blank) and the rest.
std::pair<std::string, std::string> SplitCommandLine(const std::string& commandLine);

class SimProcesses : public Processes {
public:
    explicit SimProcesses(SimMachine& m);
    // Registers the emulation of a program by its file name ("bcdedit.exe"), case ignored.
    // System commands (found without a folder, like cmd) are registered with system=true.
    void RegisterTool(const std::string& fileName, SimTool tool, bool system = false);

    std::unique_ptr<Process> Start(const std::string& commandLine, int showMode) override;
    bool Exec(const std::string& commandLine, int showMode) override;
    bool SetCurrentDirectory(const std::string& folder) override;
    std::string CurrentDirectory() override { return currentDirectory_; }
    void PumpMessages() override {
        ++pumps_;
        if (onPump) onPump();
    }
    int pumps() const { return pumps_; }
    // The simulated PC's clock moves by itself in tests: a wait only counts.
    void WaitForMessages(uint32_t milliseconds) override {
        ++waits_;
        waitedMs_ += milliseconds;
    }
    int waits() const { return waits_; }
    uint64_t waitedMs() const { return waitedMs_; }
    // What the user does while a long wait lets messages through (tests).
    std::function<void()> onPump;

private:
    int waits_ = 0;
    uint64_t waitedMs_ = 0;
    struct Entry {
        SimTool tool;
        bool system = false;
    };
    // Runs the command's emulation; nullopt when the program cannot be started.
    std::optional<uint32_t> Run(const std::string& commandLine);
    SimMachine& m_;
    std::map<std::string, Entry> tools_;
    std::string currentDirectory_;
    int pumps_ = 0;
};

}  // namespace qw::sim
