#pragma once
// The boot payloads the program carries and how they are laid down in a partition root.
#include <optional>
#include <string>

#include "deploy/staging_journal.h"
#include "platform/api/platform.h"

namespace qw {

// One payload: its resource keys (looked up ignoring case) and the file name it is written as.
struct Payload {
    const char* typeKey;
    const char* nameKey;
    const char* fileName;
};

// The RAM-disk image, loader and boot-sector file of one boot entry, with its job file.
struct PayloadSet {
    Payload image;
    Payload loader;
    Payload bootSector;   // laid down on the BCD family only
    const char* jobFile;  // next to the image, where its RAM disk looks for it
    bool lasting;         // the set stays after its boot, so its job file is protected too
};

// Serves one boot: the RAM disk takes the job, deletes the set and restores the boot menu.
extern const PayloadSet kOneShotSet;
// Stays behind the lasting restore entry; its RAM disk leaves everything in place.
extern const PayloadSet kRestoreEntrySet;

// A UEFI set's files on the ESP (bootjob/uefi_names.h): both sets carry the same shim, GRUB,
// kernel and initramfs; only GRUB's configuration tells them apart.
struct UefiPayloadSet {
    Payload shim, grub, grubCfg, kernel, initrd;
};
extern const UefiPayloadSet kUefiOneShotPayloads;
extern const UefiPayloadSet kUefiRestoreEntryPayloads;

// The boot configuration editor and the MBR tool, run from the TEMP folder.
inline constexpr Payload kEditorPayload{"nt6", "edi", "BCDEdit.exe"};
inline constexpr Payload kMbrToolPayload{"mbr", "mb", "DSPT.EXE"};

// Writes the payload's bytes to `target`, creating or replacing it. False when the payload
// is missing or the file cannot be written (what a failed write left stays).
bool ExtractPayload(Platform& platform, const std::string& typeKey, const std::string& nameKey,
                    const std::string& target);

// `root` ("C:") + "\" + name.
std::string RootFile(const std::string& root, const std::string& name);

// Lays down a set in `root`: archive-only first (protected copies of an earlier run can then
// be replaced), extract image, loader and (withBootSector) boot-sector file, test that each
// exists and holds its payload's bytes, in that order, then protect them (and, for a lasting
// set, its job file). Every file touched is remembered in the journal first. Returns the
// first missing or differing file, if any.
std::optional<std::string> LayDownSet(Platform& platform, const PayloadSet& set, const std::string& root,
                                      bool withBootSector, StagingJournal& journal);

// Makes `path` hold exactly the embedded payload before it is run with administrator rights:
// a file with the payload's bytes is used as found (reuse only when `reuseIfIdentical`),
// anything else is replaced and checked again. False when the payload is missing or the file
// still differs afterwards.
bool PrepareTool(Platform& platform, const Payload& tool, const std::string& path, bool reuseIfIdentical);

}  // namespace qw
