#pragma once
// The imaging tool's partition clone, as the RAM disk runs it from the job file, played
// on the simulated PC's partitions. Disks are numbered from 1 in BIOS order (the boot
// disk first), leaving USB disks out under -nousb; partitions from 1 in the order they lie
// on their disk; an image file is a snapshot of volumes (sim_image.h).
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace qw::sim {

// "d:p", "d:p\path" or "d:p\path:n" of a clone command.
struct GhostRef {
    int disk = 0;
    int partition = 0;
    std::string path;        // inside the partition, empty for a partition itself
    int imagePartition = 0;  // the ":n" behind an image file's name; 0 when absent
};

struct GhostCommand {
    std::string mode;  // "pload" (image partition onto a partition) or "pdump" (partition into an image)
    GhostRef src;
    GhostRef dst;
    bool sure = false;      // no confirmation asked
    bool reboot = false;    // -rb: restarts when done
    bool noUsb = false;     // -nousb: USB disks are neither seen nor numbered
    std::string errorFile;  // -afile
};

// Parses a job file's first line (UTF-8); nullopt with the reason when it is no clone
// command of the imaging tool.
std::optional<GhostCommand> ParseGhostCommand(const std::string& line, std::string* error = nullptr);

struct GhostRun {
    bool started = false;    // the line ran the imaging tool
    bool succeeded = false;  // the clone was done
    bool waits = false;      // it stopped at a question on the screen (no -sure)
    std::string errorText;   // what it wrote to its error file when it failed
    std::string summary;     // one line saying what it did or why it did not
};

// The disks as the imaging tool numbers them (the first is disk 1).
std::vector<const SimDisk*> GhostDiskOrder(const SimMachine& m, bool noUsb);
// "d:p" of a partition in the tool's numbering; empty when the tool cannot see it.
std::string GhostRefOf(const SimMachine& m, const SimPartition& partition, bool noUsb);

// Runs the clone on the machine. A failure changes nothing on the disks.
GhostRun RunGhostLine(const SimMachine& m, const std::string& line);

}  // namespace qw::sim
