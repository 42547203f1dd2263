#pragma once
// Plays the next start of a simulated PC: the restart itself (temporary letters gone, a
// pending restart request done), the firmware, the MBR code and active partition, NTLDR
// with boot.ini or the boot manager with its store, a boot-sector file, the loader's menu
// and its search for the RAM-disk image, the RAM disk's boot-time contract and the job's
// clone on the partitions. Boot payloads must be the project's stand-ins
// (docs/payload-stand-ins.md) or real payloads listed by SHA-256 in the MANIFEST of a payload
// folder the program staged from, which play as the stand-in of their key (payload_identity.h);
// anything else is reported as not playable.
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/boot_state.h"
#include "platform/sim/ghost_job.h"
#include "platform/sim/sim_machine.h"

namespace qw::sim {

enum class BootOutcome {
    Windows,  // a Windows started (windowsPartition says which)
    RamDisk,  // the RAM disk ran; its job, if any, was run
    Nothing,  // the PC stopped at an error or a question (failure says what it shows)
};

struct BootReport {
    BootOutcome outcome = BootOutcome::Nothing;
    std::string windowsPartition;           // volume id of the Windows that started
    std::string ramDisk;                    // "one-shot" or "restore-entry" when a RAM disk ran
    std::string failure;                    // what the screen shows when the PC did not get further
    std::vector<std::string> steps;         // what ran, in order
    std::optional<std::string> jobLine;     // the job's line 1, when the RAM system ran the imaging tool with it
    std::vector<std::string> toolArguments;  // the imaging tool's arguments then
    bool cloneDone = false;                 // the imaging tool did its clone
    std::optional<std::string> ghostError;  // GHOSTERR.TXT in the RAM disk, when it failed
    bool restartsAgain = false;             // the start ended by restarting the PC
    bool powerCut = false;                  // the power went off while the imaging tool ran
    std::vector<VolumeChanges> fileChanges;
    std::vector<std::string> bootConfigChanges;  // CompareBootConfig of before and after

    // The report as lines for people.
    std::string Text() const;
};

// Plays one start. `chooseEntryTitle` picks a boot-menu entry by its title instead of the
// default (when the menu is shown at all); `toolEnding` makes the imaging tool's run, if the
// start gets that far, end by a power cut or a failure after writing (ghost_job.h).
BootReport BootOnce(SimMachine& m, const std::optional<std::string>& chooseEntryTitle = std::nullopt,
                    ToolEnding toolEnding = ToolEnding::AsItGoes);

}  // namespace qw::sim
