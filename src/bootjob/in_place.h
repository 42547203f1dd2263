#pragma once
// An in-place load (-qwinplace): the image file lies on the partition it is applied to, so
// the partition is not formatted. Its root entries are removed except what the job and the
// PC still need, the image is applied beside them, and of the image's root entries those
// whose names the partition keeps are not applied. One list, because the real imaging tool
// and the simulated one must keep the same. Names are root entries, compared ignoring case.
#include <string_view>

#include "bootjob/job_attempts.h"
#include "bootjob/name_case.h"
#include "bootjob/set_names.h"

namespace qw::bootjob {

// The folder holding the image, the personal backups and an earlier system backup: never
// removed, never written by the apply.
inline constexpr const char* kInPlaceFolder = "QWGhost";

// The PC's boot path and what the job needs until it has ended: the boot manager and its
// store (\Boot holds Boot\BCD_, the store from before the staging), the XP loader files,
// both sets' files, the job's marker and the boot log.
inline constexpr const char* kInPlaceBootPath[] = {
    "bootmgr", "Boot", "ntldr", "NTDETECT.COM", "boot.ini",
    kOneShotNames.image, kOneShotNames.loader, kOneShotNames.bootSector, kOneShotNames.job, kBootIniCopy,
    kRestoreEntryNames.image, kRestoreEntryNames.loader, kRestoreEntryNames.bootSector, kRestoreEntryNames.job,
    kAttemptFile, "qwboot.log"};

// Whether an in-place load keeps this root entry of the partition.
inline bool KeptInPlace(std::string_view rootName) {
    if (SameNameIgnoringCase(rootName, kInPlaceFolder)) return true;
    for (const char* name : kInPlaceBootPath)
        if (SameNameIgnoringCase(rootName, name)) return true;
    return false;
}

// Whether an in-place load applies this root entry of the image, given whether the partition
// holds an entry of that name after the removal. \QWGhost is never written; a kept boot-path
// entry stays the PC's own (the image's would replace a file the running job stands on, and
// the PC's boot manager and store name this partition where the image's name the one it was
// captured from); one the partition lacks comes from the image.
inline bool AppliedInPlace(std::string_view imageRootName, bool partitionHoldsIt) {
    if (SameNameIgnoringCase(imageRootName, kInPlaceFolder)) return false;
    return !(partitionHoldsIt && KeptInPlace(imageRootName));
}

}  // namespace qw::bootjob
