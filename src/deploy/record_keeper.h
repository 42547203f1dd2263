#pragma once
// A staging's side of the staging record: opens its section before the first change, lists
// every file as the journal first touches it, holds what the boot route notes of the
// configuration (its copy from before the change), and marks the section complete at the end.
// A rollback that put everything back drops the section again; one that could not keeps it for
// a cancel.
#include <string>

#include "deploy/staging_record.h"
#include "platform/api/platform.h"

namespace qw {

// The hash a staging notes for a file it wrote, and a cancel compares: SHA-256 of its bytes,
// but of the lasting restore entry's job without line 1's image digest, which the RAM system
// records there after a backup (the file is still the staging's own). Empty when unreadable.
std::string StagedFileHash(Platform& platform, const std::string& path);

class RecordKeeper {
public:
    explicit RecordKeeper(Platform& platform) : p_(platform) {}

    // Adds a section to the pending record (or starts a new one at `newPath`, a settled record
    // being removed first). False when it cannot be written: nothing has changed then.
    [[nodiscard]] bool Begin(const std::string& newPath, StagingEntry entry);
    StagingEntry& entry() { return *record_.Find(number_); }
    const std::string& path() const { return path_; }
    // Writes the section as it is now; a failure is remembered for Ok().
    void Save();
    bool Ok() const { return ok_; }
    void AddFile(const std::string& path, bool existed);
    // Notes the bytes of every file the staging listed as they are now, after a step wrote them.
    void NoteContents();
    // The image copied from a CD or USB disk for this job, removed again by a cancel.
    void NoteImageCopy(const std::string& copy);
    // Around the MBR tool: `ran` false once it is known not to have written anything.
    void MbrToolRunning();
    void MbrToolDone(bool ran);

    // The working folder's copy of this staging with this extension, beside the record: where a
    // route keeps the boot configuration from before (deploy/boot_route.h).
    std::string OwnCopy(const char* extension) const;

    [[nodiscard]] bool Complete();
    // The rollback put the configuration back (and, with `everything`, every file too).
    void RolledBack(bool everything);

private:
    Platform& p_;
    StagingRecord record_;
    std::string path_;
    int number_ = 0;
    bool ok_ = true;
};

}  // namespace qw
