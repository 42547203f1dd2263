#pragma once
// The outside programs the staging runs, emulated on a simulated PC: the boot
// configuration editor (bcdedit.exe), the MBR tool (dspt.exe) and the restart command
// (cmd /c shutdown). Each logs what it did to the machine's event log.
#include <memory>

#include "platform/sim/bcd_editor.h"
#include "platform/sim/sim_processes.h"

namespace qw::sim {

// Registers every emulated program with the machine's process service.
void RegisterSimTools(SimProcesses& processes);

// The editor's view of a simulated PC: the system store file, files written with
// Windows' attribute rules, partition device paths in their volume form.
std::unique_ptr<bcd::BcdEditorHost> MakeSimBcdHost(SimMachine& m);

// The running Windows' loader entry in a store (what "{current}" names); empty when none.
std::string CurrentEntryIdOf(const SimMachine& m, const bcd::BcdStore& store);

// State key set by a restart command ("1") and cleared by the next start.
inline constexpr const char* kRestartRequestedKey = "restart_requested";

// The emulations themselves, for tests that call them directly.
uint32_t RunSimBcdEdit(SimMachine& m, const std::string& commandLine);
uint32_t RunSimMbrTool(SimMachine& m, const std::string& commandLine);
uint32_t RunSimCmd(SimMachine& m, const std::string& commandLine);

}  // namespace qw::sim
