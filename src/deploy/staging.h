#pragma once
// The four staging flows: a boot-time job (reinstall, restore or backup of the Windows
// partition) with its payloads and boot entry, made ready for the next restart. Flows return
// their outcome; the pages only show it.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "deploy/boot_entries.h"
#include "deploy/boot_route.h"
#include "deploy/job_file.h"
#include "deploy/stage_text.h"
#include "platform/api/platform.h"

namespace qw {

// What a flow needs from the program: the run state (folders, titles, the restore dialog's
// image; QuitRequested is read while tools run) and whether stand-in payloads may be staged.
struct StageContext {
    Platform& platform;
    const RunState& state;
    bool allowStandIns = false;  // the simulated PC and the explicit test mode only
    // The person agreed that a reinstall or restore clears the BitLocker encryption of the
    // Windows partition (StageOutcome::clearEncryptionQuestion); without it such a flow refuses.
    bool clearEncryptionAgreed = false;
};

struct StageOutcome {
    bool staged = false;        // the job, its files and the boot entry are all in place
    bool stageFailed = false;   // the program-wide StageFailed as this flow sets it
    bool labelChanged = false;  // statusText replaces the status label's text
    std::string statusText;
    // A failure the application's default error box shows (the job file could not be
    // written); the page action that started the flow ends there.
    std::string errorBox;
    // The restore found no image: the backup page goes back to its normal look.
    bool normalLook = false;
    // The staging got as far as its record: what a failure could not take back waits for a
    // cancel. A refusal before it changed nothing, so nothing pending needs looking for.
    bool recordBegun = false;
    // Refused only because the Windows partition is BitLocker-encrypted and the person has not
    // agreed to clear it: the question to ask. On a yes the page stages again with
    // StageContext::clearEncryptionAgreed; statusText says what a no leaves.
    std::string clearEncryptionQuestion;
    // Staged in place (the image lies on the Windows partition): the folder the next start
    // keeps there ("C:\QWGhost"), for the page to say so; empty otherwise.
    std::string inPlaceKeptFolder;
};

// The settings that tell the four flows apart.
struct StageSettings {
    const char* flow = "reinstall";  // its name in the staging record
    std::string imageFile;  // full path
    std::string imageCopy;  // the image file when the reinstall copied it from a CD or USB disk
    // The image's SHA-256 when it is already known (the catalogue's, checked after the
    // download); empty: the staging reads the image whole to note it.
    std::string imageSha256;
    JobKind job = JobKind::Restore;
    BootEntry entry;
    bool rewriteMbr = true;
    // Which of the failures that the old program knew set StageFailed; failures it did not
    // detect set it in every flow. A payload that could not be laid down leaves it as it was
    // on the routes listed here.
    std::vector<RouteId> payloadQuietOn;
    bool generationSetsFailed = true;
    bool PayloadFailureSetsFailed(RouteId route) const {
        return std::find(payloadQuietOn.begin(), payloadQuietOn.end(), route) == payloadQuietOn.end();
    }
};

StageSettings ReinstallSettings(const RunState& state, const std::string& imageFile);
StageSettings RestoreSettings(const RunState& state);
StageSettings SystemBackupSettings(const RunState& state);
StageSettings RestoreEntrySettings(const RunState& state, const std::string& menuSeconds);

// Whether this PC stages through the firmware's own boot entries (UEFI): its boot menu then
// has no time of ours to wait.
bool StagesThroughFirmwareEntries(Platform& platform);

// True for a full path "X:\..." that can go into the job's batch line unchanged and that
// Windows resolves as written: no control characters, none of " % & | < > ^ * ? : /
// behind the drive, no empty, "." or ".." part, no name ending in a dot or a blank, no
// device name (CON, NUL, COM1, ...), every character in code page 936, at most 259 bytes.
bool IsStageableImagePath(TextCodec& codec, const std::string& path);

// The staging steps shared by the flows. Everything that can be checked is checked before
// the first file is written; a failure after that puts back what the staging changed.
StageOutcome StageBootJob(StageContext& ctx, const StageSettings& settings);

// The install page's flow: the image imageFolder\imageFileName (SystemDir and
// SelectedImageFile), copied to the work drive first when it lies on a CD or USB disk.
// `catalogueSha256` is the image's digest as the catalogue gave it and the download page
// checked it (empty when none): the job then names that image, and no other, without
// reading it again.
StageOutcome StageReinstall(StageContext& ctx, const std::string& imageFolder, const std::string& imageFileName,
                            const std::string& catalogueSha256 = "");
// Restores RestoreImagePath at the next boot, from a copy on the work drive (as the
// reinstall makes it) when the image lies on a CD or USB disk.
StageOutcome StageRestore(StageContext& ctx);
// Dumps the Windows partition into SystemBakImage at the next boot; no MBR tool. Refused when
// the image would not fit on its drive (deploy/imaging_limits.h has the rule).
StageOutcome StageSystemBackup(StageContext& ctx);
// The system backup's refusals that need no disk numbers (a Windows partition that is not
// NTFS, an image drive without room), as the flow gives them: the backup page asks before it
// installs the restore entry, so that a backup that would be refused leaves no entry behind.
std::optional<StageOutcome> SystemBackupEarlyRefusal(StageContext& ctx);
// The lasting restore entry; menuSeconds is the backup page's Edit1 text (empty: the
// default of 5 seconds).
StageOutcome InstallRestoreEntry(StageContext& ctx, const std::string& menuSeconds);

}  // namespace qw
