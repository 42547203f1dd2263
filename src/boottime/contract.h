#pragma once
// The boot-time contract of the two RAM-disk sets, carried out over a Machine:
//
// one-shot (Novari.ima, ghost.ba_), restore-entry (RV.ima, ghost.RV_):
//  1. every FAT or NTFS partition of the non-USB disks is looked at read-only; the drive
//     letters are the shared RAM-disk rule's; the last drive from C to Z whose root holds
//     the set's image is the one worked on, mounted read-write;
//  2. one-shot: the job stays, and so does the boot path to the RAM disk, until the imaging
//     tool has finished. Before it runs, ghost.try beside the job records the attempt (1, or
//     2 when a marker was there: the previous run did not finish), written and flushed;
//     bootlog.txt, hiberfil.sys and pagefile.sys are deleted. Once the tool has ended:
//     done (0) or failed with the target untouched (1, or never started): the job and the
//     marker are deleted, boot.in_ goes back over boot.ini (protected again), \Boot\BCD_
//     over \Boot\BCD, Novari.ima, NVLDR and NVLDR.mbr are deleted; failed after it began
//     writing (3, or any other end): the job stays for one more attempt, unless this was
//     the second, when all of it goes back as above. A start that finds the marker saying
//     2 gives up the same way without running the tool. Without a job (a marker is then
//     deleted) or with a line that is no clone command, the set goes back at once. A backup
//     of the drive worked on itself takes the set away before it runs (the image must not
//     hold it), and is therefore not run again after a power cut;
//     restore-entry: the job is read and stays, protected; nothing else changes;
//  3. the job's first line must be the imaging tool's clone command, else the PC restarts;
//     every volume is unmounted, the tool runs, its GHOSTERR.TXT goes into the log; the
//     second line "restart" (or anything else, logged) ends with a restart.
// A request naming qw.dir is a UEFI start (docs/uefi-boot.md): the drive worked on is the FAT
// partition (qw.part's first, no USB disk's) whose <dir> holds the set's shim; the job, ghost.try
// and ghost.RV_ lie in the sets' folders; the log goes to \EFI\qingwei\qwboot.log; one-shot
// sets BootNext to its firmware entry again wherever the BIOS set writes ghost.try, and its
// boot path back is: BootNext when it is ours, every entry starting <dir>\shimx64.efi (and its
// number in BootOrder), the set's folder, and \boot\grub (when empty) with
// \EFI\qingwei\grub-guard once no set is left. Nothing of Windows' changes.
// Every step is logged; the log is appended to qwboot.log on the drive worked on and every
// volume is unmounted before the function returns, and the caller restarts the PC.
#include <string>

#include "boottime/boot_log.h"
#include "boottime/boot_request.h"
#include "boottime/machine.h"

namespace qw::boottime {

struct RunResult {
    bool toolRan = false;
    int toolExitStatus = -1;
    std::string drive;  // "D:" worked on, empty when none
};

RunResult RunBootSet(const BootRequest& request, Machine& machine, BootLog& log);

}  // namespace qw::boottime
