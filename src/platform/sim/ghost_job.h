#pragma once
// The imaging tool's partition clone, as the RAM disk runs it from the job file, played
// on the simulated PC's partitions. Disks and partitions are numbered by the shared rule
// (bootjob/ghost_numbering.h) that the real imaging tool uses too; an image file is a
// snapshot of volumes (sim_image.h).
#include <optional>
#include <string>
#include <vector>

#include "bootjob/job_line.h"
#include "platform/sim/sim_machine.h"

namespace qw::sim {

// The job line's parser is shared with the boot-time runner.
using bootjob::GhostCommand;
using bootjob::GhostRef;
using bootjob::ParseGhostCommand;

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

// Runs the clone on the machine. A failure changes nothing on the disks. Like the real tool
// it captures NTFS only and needs room for the whole new image (about half the captured
// data) beside the old one; a load onto a partition that is not NTFS, which the real tool
// would format NTFS under the old partition type, fails here: no staging may lead to it.
GhostRun RunGhostLine(const SimMachine& m, const std::string& line);

}  // namespace qw::sim
