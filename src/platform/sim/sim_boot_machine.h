#pragma once
// The simulated PC as the boot-time contract sees it (boottime/machine.h): its disks in the
// firmware's order with Linux's device names, each simulated volume mounted as its folder, and
// the simulated imaging tool. The RAM system's start on a simulated PC is that one contract
// run over this machine, so the simulation predicts what the real runner does.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boottime/contract.h"
#include "boottime/machine.h"
#include "platform/sim/boot_simulator.h"
#include "platform/sim/ghost_job.h"
#include "platform/sim/sim_machine.h"

namespace qw::sim {

class SimBootMachine : public boottime::Machine {
public:
    // Thrown out of RunImagingTool when the tool's run ends by a power cut: nothing after it
    // happens at this start.
    struct PowerCut {};

    SimBootMachine(SimMachine& m, ToolEnding ending) : m_(m), ending_(ending) {}
    // The firmware's variables (SimFirmware), on a UEFI PC.
    bool HasEfiVariables() override;
    std::optional<boottime::EfiVariable> ReadEfiVariable(const std::string& name, const std::string& guid,
                                                         std::string& why) override;
    bool WriteEfiVariable(const std::string& name, const std::string& guid, const boottime::EfiVariable& value,
                          std::string& why) override;
    std::vector<std::string> EfiVariableNames(const std::string& guid) override;
    std::vector<boottime::DiskInfo> Disks(std::vector<std::string>& notes) override;
    std::unique_ptr<boottime::Volume> Mount(const boottime::PartitionInfo& partition, bool writable,
                                            std::string& why) override;
    boottime::ToolResult RunImagingTool(const std::vector<std::string>& args, const std::string& jobLine) override;
    // The screen is not drawn; the key is the ending's, once.
    std::optional<int> WaitKey(uint64_t ms) override;

    // The simulated tool's run at this start, when it ran.
    const std::optional<GhostRun>& toolRun() const { return run_; }
    const std::string& toolJobLine() const { return jobLine_; }
    const std::vector<std::string>& toolArguments() const { return args_; }
    // The simulated partition behind a device name Disks gave.
    const SimPartition* PartitionOfDevice(const std::string& device) const;

private:
    SimMachine& m_;
    ToolEnding ending_;
    bool keyGiven_ = false;
    int runs_ = 0;
    std::map<std::string, const SimPartition*> devices_;
    std::optional<GhostRun> run_;
    std::string jobLine_;
    std::vector<std::string> args_;
};

// Plays the RAM system of this kind ("one-shot" or "restore-entry") on the simulated PC and
// records it in the report: every line the runner logs, as the runner's console shows it.
void RunRamSystem(SimMachine& m, const std::string& kind, BootReport& report, ToolEnding toolEnding);
// The same with what GRUB passes on a UEFI start (the set, its folder, the ESP's GUID).
void RunRamSystem(SimMachine& m, const boottime::BootRequest& request, BootReport& report, ToolEnding toolEnding);

}  // namespace qw::sim
