#pragma once
// What the booted RAM disk does with what the staging left: the one-shot and the
// restore-entry contracts, and the job file's two lines.
#include <map>
#include <string>

#include "platform/sim/boot_simulator.h"

namespace qw::sim {

// Drive letters as the RAM disk mounts the hard-disk partitions, by the rule shared with
// the boot-time runner (bootjob/drive_letters.h). CD drives, network drives and USB disks
// are not mounted.
std::map<char, const SimPartition*> DosDriveLetters(const SimMachine& m);

// Runs the RAM disk of this kind ("one-shot" or "restore-entry") and records it in the report.
void RunRamDisk(SimMachine& m, const std::string& kind, BootReport& report, ToolEnding toolEnding);

}  // namespace qw::sim
