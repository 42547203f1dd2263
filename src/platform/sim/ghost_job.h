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

// How a run of the imaging tool ends when a test says so instead of its clone: the power goes
// off while it writes, or it fails after it began writing (exit status 3). Either way a
// restore whose image loads leaves the first half of the image's entries on the target
// partition; a backup leaves the old image.
// A test can also make the tool end with a status of its choosing and touch nothing, as the
// boot tests' stand-in tool does on an emulated PC.
struct ToolEnding {
    enum class Kind { AsItGoes, PowerCut, FailsAfterWriting, StatusOnly };
    Kind kind = Kind::AsItGoes;
    int status = 0;  // StatusOnly's exit status
    // What the person in front of the PC presses when the RAM system asks during this start
    // ('r', or 27 for Esc); 0: nobody is there. A run the answer starts again goes as it goes.
    int key = 0;
    static const ToolEnding AsItGoes, PowerCut, FailsAfterWriting;
    static constexpr ToolEnding Status(int s) { return {Kind::StatusOnly, s, 0}; }
    bool operator==(const ToolEnding&) const = default;
};
inline constexpr ToolEnding ToolEnding::AsItGoes{Kind::AsItGoes, 0, 0};
inline constexpr ToolEnding ToolEnding::PowerCut{Kind::PowerCut, 0, 0};
inline constexpr ToolEnding ToolEnding::FailsAfterWriting{Kind::FailsAfterWriting, 0, 0};

struct GhostRun {
    bool started = false;    // the line ran the imaging tool
    bool succeeded = false;  // the clone was done
    bool powerCut = false;   // the power went off while it ran: nothing after it happens
    int exitStatus = -1;     // as the boot-time tool's: 0 done, 1 target untouched, 3 target partly written
    std::string errorText;   // what it wrote to its error file when it failed
    std::string summary;     // one line saying what it did or why it did not
    std::string imageSha256;  // a dump that succeeded: the new image file's SHA-256
};

// The disks as the imaging tool numbers them (the first is disk 1).
std::vector<const SimDisk*> GhostDiskOrder(const SimMachine& m, bool noUsb);
// "d:p" of a partition in the tool's numbering; empty when the tool cannot see it.
std::string GhostRefOf(const SimMachine& m, const SimPartition& partition, bool noUsb);

// The identity the tool would find for "d:p" on this machine (disk identity and the
// partition's offset); nullopt when the numbers name no partition.
std::optional<bootjob::PartitionIdentity> GhostIdentityOf(const SimMachine& m, const GhostRef& ref, bool noUsb);

// A hand-written clone command given the identities the staging would give it: -qwsrc and
// -qwdst naming what its numbers name now (numbers that name nothing get an identity no disk
// has) and, for a load, -qwimage with its image file's digest (a digest no file has when the
// file is not there). For tests and the command line; the line is returned unchanged when it
// does not parse. A line of code page 936 bytes (as a job file holds it) is read as such.
std::string IdentifiedGhostLine(const SimMachine& m, const std::string& line);

// Runs the clone on the machine. A failure changes nothing on the disks, unless `ending`
// makes it one after writing. Like the real tool it captures NTFS only and needs room for
// the whole new image (about half the captured data) beside the old one; a load onto a
// partition that is not NTFS, which the real tool would format NTFS under the old partition
// type, fails here: no staging may lead to it.
// A BitLocker-encrypted partition is never read: no dump of it, no image file on it; a load
// onto one formats it, which takes the encryption away (SetBitLockerGone) as soon as
// anything is written.
GhostRun RunGhostLine(SimMachine& m, const std::string& line, ToolEnding ending = ToolEnding::AsItGoes);

}  // namespace qw::sim
