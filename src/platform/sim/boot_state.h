#pragma once
// What a simulated PC holds that a start reads or changes: every volume's files with
// their attributes, and the boot configuration (boot.ini or the store). Captured before
// and after a start to tell what changed, and described for `qwsim show`.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace qw::sim {

struct FileState {
    bool folder = false;
    uint64_t size = 0;
    size_t contentHash = 0;
    uint32_t attributes = 0;
};

// Per volume (by PartitionName), per path inside it ("\Boot\BCD").
using MachineFiles = std::map<std::string, std::map<std::string, FileState>>;

MachineFiles CaptureFiles(const SimMachine& m);

struct VolumeChanges {
    std::string volume;
    // "+ \Ghost.ba_" added, "- \nvldr" removed, "~ \boot.ini (content)",
    // "~ \boot.ini (attributes A -> RHSA)".
    std::vector<std::string> lines;
};
std::vector<VolumeChanges> CompareFiles(const MachineFiles& before, const MachineFiles& after);

// Attribute letters in the order R, H, S, A; "-" when none is set.
std::string AttributeLetters(uint32_t attributes);

// The boot configuration as comparable lines: boot.ini's lines, the store's boot manager
// settings and entries (with their titles).
std::vector<std::string> BootConfigLines(const SimMachine& m);
// "- line" for each line gone, "+ line" for each line new.
std::vector<std::string> CompareBootConfig(const std::vector<std::string>& before,
                                           const std::vector<std::string>& after);

// Text for `qwsim show`: disks with MBR code, active and Windows partitions, boot.ini or
// the store, the files in partition roots with attributes, temporary letters, a pending
// restart.
std::string DescribeMachine(const SimMachine& m);

}  // namespace qw::sim
