#pragma once
// Vista and later on BIOS: the BCD store's entry that starts the loader's boot-sector file,
// made and taken out through the editor (deploy/store_editor.h), with the store copies the
// one-shot RAM disk and an undo put back.
#include <cstdint>
#include <optional>
#include <string>

#include "deploy/boot_entries.h"
#include "deploy/loader_root.h"
#include "deploy/staging_journal.h"
#include "disk/disk_mapping.h"
#include "platform/api/platform.h"

namespace qw {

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

}  // namespace qw
