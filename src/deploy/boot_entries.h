#pragma once
// Making the loader start at the next boot: boot.ini on the XP family, the BCD store through
// the editor (deploy/store_editor.h) on Vista and later, and the MBR tool's boot code.
#include <cstdint>
#include <optional>
#include <string>

#include "deploy/loader_root_plan.h"
#include "deploy/payloads.h"
#include "deploy/staging_journal.h"
#include "disk/disk_mapping.h"
#include "platform/api/platform.h"

namespace qw {

inline const char* const kReinstallEntryId = "{B3CA8E0F-B903-4D4D-BB12-69359F196E93}";
inline const char* const kRestoreEntryId = "{B3CA8E0F-B903-4D4D-BB12-69359F196E95}";

enum class EntryKind {
    OneTime,  // the default for one boot; the one-shot RAM disk puts the old menu back
    Lasting,  // the restore entry: added to the menu, never the default, stays
};

struct BootEntry {
    EntryKind kind = EntryKind::OneTime;
    std::string title;        // the menu text
    std::string menuSeconds;  // "3", or the backup page's seconds for the restore entry
    const PayloadSet* set = &kOneShotSet;
};

// --- running tools ---------------------------------------------------------------------

struct RunResult {
    bool started = false;
    bool finished = false;  // false when the wait was left early (quit) or timed out
    uint32_t exitCode = 0;
    bool Succeeded() const { return started && finished && exitCode == 0; }
};

constexpr int32_t kWaitForever = -1;

// Starts the command line hidden and waits for it. With kWaitForever it waits in 100 ms
// steps, letting window messages through after each, and gives up when quitRequested is 1
// at the start of a step; any other time is one wait of that length. The current directory
// is the program's folder while it starts and the folder part of "windir" afterwards.
RunResult RunAndWait(Platform& platform, const std::string& commandLine, int32_t waitMs, int showMode,
                     const uint8_t& quitRequested);

// WritePrivateProfileString on an existing file: 1 when written, 0 when the file does not
// exist or the write fails (nothing changes then).
int WriteIniValue(Platform& platform, const std::string& section, const std::string& key, const std::string& value,
                  const std::string& file);

// --- the XP family -----------------------------------------------------------------------

// Adds the entry to root\boot.ini after copying it to boot.in_ (one-time) or boot.rv
// (lasting), root being the partition NTLDR starts from. The entry's line names the loader
// as keyDrive + "\nvldr" (empty: the root's own letter); NTLDR opens it on its own partition
// whatever the letter. Both files are remembered in the journal first. False when a write did not take
// or a one-time entry is left without the copy its RAM disk restores. While a one-time
// staging is pending its boot.in_ is kept (it holds the menu from before it), and a lasting
// entry is written into that copy as well, so that it outlives the pending job's boot.
[[nodiscard]] bool InstallBootIniEntry(Platform& platform, const std::string& root, const BootEntry& entry,
                                       StagingJournal& journal, const std::string& keyDrive = "");

// --- Vista and later -------------------------------------------------------------------------

// The partition that receives the loader files: the boot manager's, the one that holds
// \Boot\BCD (XP family: boot.ini and NTLDR), under its own letter (often C:) or a temporary
// one (deploy/loader_root_plan.h).
struct LoaderRoot {
    std::string root;         // "C:" or a temporary letter such as "Z:"
    bool tempLetter = false;  // defined here; ReleaseLoaderRoot removes it
};

// Picks the root and moves the job file there from the system drive's root when they differ
// (setting a lasting job file archive-only first). nullopt when the plan cannot be carried
// out or the temporary letter does not answer; nothing stays defined then.
// `jobNotMoved` tells a job file that could not be moved; the root is returned all the same,
// so that an undo can still reach it.
std::optional<LoaderRoot> ChooseLoaderRoot(Platform& platform, DiskMapper& disks, const std::string& systemDrive,
                                           const PayloadSet& set, StagingJournal& journal, bool* jobNotMoved = nullptr,
                                           int generation = 6);
void ReleaseLoaderRoot(Platform& platform, const LoaderRoot& root);

enum class BcdResult {
    Installed,
    EditorNotReady,  // the carried editor could not be written as embedded, or the system has none
    FilesMissing,    // a file of the set or the job is missing in the loader root
    NoDevice,        // the loader root's device path cannot be read
    ExportFailed,    // no store copy after the export; the store was not changed
    CommandFailed,   // a command that the entry needs failed
};

struct BcdInstall {
    BcdResult result = BcdResult::Installed;
    bool storeChanged = false;  // an undo must import undoCopy
    // The store as it was before this staging: the fresh \Boot\BCD_, or, while an earlier
    // one-time staging is pending (its \Boot\BCD_ is older), a copy of its own.
    std::string undoCopy;
    bool ownUndoCopy = false;  // undoCopy serves only an undo and is removed when done
};

// LoaderRoot + "\Boot\BCD_", the copy the one-shot RAM disk puts back.
std::string StoreCopyPath(const LoaderRoot& root);
// The staging's own export while an earlier one-time staging is pending.
std::string UndoCopyPath(const LoaderRoot& root);

// True when an earlier one-time staging waits for its boot in this root: its RAM disk, job
// and store copy were there before this staging. That copy holds the store from before the
// earlier staging and must stay: a fresh export would carry the one-time entry as default
// into the store the RAM disk puts back, and the PC would keep starting the deleted loader.
bool OneShotPending(Platform& platform, const LoaderRoot& root, const StagingJournal& journal);

// Exports the store to the copy (unless a one-time staging is pending), then creates the
// entry and makes it start the boot-sector file through the loader root's partition. The
// copy is remembered in the journal. A lasting entry staged while a one-time staging is
// pending goes into that staging's copy too, or the RAM disk would drop it with the rest.
BcdInstall InstallBcdEntry(Platform& platform, DiskMapper& disks, const BootEntry& entry, const LoaderRoot& root,
                           StagingJournal& journal, const uint8_t& quitRequested);

// Puts the store back from an exported copy (the editor's /import); true when the editor did
// so. It is waited for even when the user has asked to quit.
[[nodiscard]] bool ImportStoreCopy(Platform& platform, const std::string& copy);
// Takes an entry out of the store without a copy to go back to: deletes it and, when it was
// the default, makes the running Windows the default again. True when the entry is gone
// afterwards (also when it was gone before). Waited for even when the user has asked to quit.
[[nodiscard]] bool DeleteStoreEntry(Platform& platform, const std::string& id, bool wasDefault);
// Whether the store holds the entry (the editor lists it); nullopt when the editor cannot be
// asked.
std::optional<bool> StoreHasEntry(Platform& platform, const std::string& id);
// SHA-256 of a fresh export of the store (made in TEMP and deleted), so that a cancel can
// tell whether anyone changed the store since the staging. An exported hive's first 4 KiB
// (its header: sequence numbers and a time stamp) are left out; nullopt when no export came.
std::optional<std::string> StoreHash(Platform& platform);
// Removes a store copy of the staging's own once it is no longer needed.
void DiscardUndoCopy(Platform& platform, const BcdInstall& install);

// Writes standard boot code to the system disk (its 0-based storage-stack number) with the MBR
// tool, except on GPT disks. A tool that cannot be prepared only shows the warning box.
// True when the tool ran (and so may have written the code).
bool RewriteMbrCode(Platform& platform, DiskMapper& disks, char systemLetter, const uint8_t& quitRequested);

}  // namespace qw
