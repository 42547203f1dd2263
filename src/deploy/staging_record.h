#pragma once
// The staging record: a small text file that says, for every staging not yet settled, what
// it changed and how to take it back (docs/staging-record.md). A staging writes it before its
// first change and marks it complete at the end; the rollback of a failed staging and the
// cancel of a pending one both work from it. It lies in the working folder, protected like
// the payloads, so that the program finds it at its next start and a person can read it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/run_state.h"
#include "platform/api/platform.h"

namespace qw {

inline const char* const kRecordFileName = "qwstage.txt";
// The working folder's name below a drive's root, where records are looked for.
inline const char* const kRecordFolder = "\\QWGhost";

// One file the staging touched. Only files it created are removed by a cancel: a file that was
// there before belongs to an earlier staging (itself in the record) or to the user.
struct StagedFile {
    std::string path;
    bool existedBefore = false;
    // SHA-256 of the file as the staging left it (empty while the step writing it runs):
    // a cancel deletes only a file that still holds these bytes.
    std::string hash;
};

struct StagingEntry {
    int number = 0;
    std::string flow;  // "reinstall", "restore", "backup", "restore-entry"
    bool complete = false;
    std::string image;
    int generation = 0;
    bool lasting = false;      // the restore entry: its RAM disk never takes its files away
    std::string entryId;       // the store's identifier (generation 6)
    std::string loaderKey;     // boot.ini's key of the loader, such as C:\nvldr (generation 5)
    std::string menuSeconds;   // the menu time this staging wrote
    std::string loaderRoot;    // the loader root's letter while staging: "C:" or "Z:"
    std::string loaderDevice;  // when loaderRoot was a temporary letter: the partition it named
    std::string jobFile;       // the job file's name, beside the RAM-disk image
    std::string imageFile;     // the RAM-disk image's name
    // The boot configuration before this staging: a copy of boot.ini (generation 5) or an
    // export of the store (generation 6); configChanged once the staging starts changing it.
    std::string configFile;  // boot.ini's path (generation 5)
    std::string configCopy;
    uint32_t configAttributes = 0;  // boot.ini's attributes before
    std::string configAfter;        // boot.ini's checksum after the staging (generation 5)
    std::optional<std::string> previousTimeout, previousDefault;  // boot.ini's values before
    bool configChanged = false;
    bool configUndone = false;  // a cancel put the configuration back; files may remain
    std::string systemRoot;     // the Windows drive, "C:": the job file is first written there
    // SHA-256 of the store's export right after the staging (generation 6): a cancel imports
    // its copy only over a store nobody changed since.
    std::string storeAfter;
    // "rewriting" while the MBR tool runs, "rewritten" once it did: its code stays after a cancel.
    std::string mbrCode;
    // An image from a CD or USB disk copied to the work drive for the job, and its SHA-256.
    std::string imageCopy, imageCopyHash;
    // The PC the staging ran on: its disks' MBR signatures and volumes' serials (8 hex digits).
    std::vector<std::string> diskSignatures, volumeSerials;
    std::vector<StagedFile> files;
    // UEFI ("firmware=uefi"): the firmware entry Boot#### the staging adds (its variable name
    // and bytes), BootOrder and BootNext as they were before (nullopt: absent), the folders it
    // made on the ESP (parents first) and whether it made \boot\grub with its guard file.
    bool uefi = false;
    std::string efiEntry, efiEntryBytes;
    std::optional<std::string> efiBootOrderBefore, efiBootNextBefore;
    std::vector<std::string> madeFolders;
    bool grubGuardMade = false;

    // A record path with the temporary letter of the staging replaced by `letter` ("Y:").
    std::string Remap(const std::string& path, const std::string& letter) const;
};

struct StagingRecord {
    std::vector<StagingEntry> stagings;

    std::string Serialize() const;
    // nullopt when the text is no record of this form.
    static std::optional<StagingRecord> Parse(const std::string& text);
    int NextNumber() const;
    StagingEntry* Find(int number);
};

// Where the record lives for this run: WorkDir, or the system drive's working folder when no
// work drive was found.
std::string RecordPathFor(Platform& platform, const RunState& state);
// The record files in the working folders of the fixed drives, C to Z: the program may have
// chosen another work drive at an earlier start.
std::vector<std::string> FindRecordPaths(Platform& platform);
// The first of them that is trusted; empty when there is none.
std::string FindRecordPath(Platform& platform);

// A record file as found: trusted only when its seal holds under the secret beside it and the
// disks and volumes it names are this PC's (deploy/record_seal.h).
struct RecordLook {
    // Unverified: sealed here, but the disks cannot be asked now to tell whether it is this PC.
    enum class Trust { Missing, Trusted, Unreadable, Foreign, Unverified } trust = Trust::Missing;
    std::optional<StagingRecord> record;  // set when trusted
};
RecordLook LookAtRecord(Platform& platform, const std::string& path);
// The record's text without any check (tests, and qwsim's look at a record it ignores).
std::optional<StagingRecord> LoadRecord(Platform& platform, const std::string& path);
// Writes a record file sealed with the secret beside it (a new secret when there is none).
// Writing clears the protection first and sets it again.
[[nodiscard]] bool SaveRecord(Platform& platform, const std::string& path, const StagingRecord& record);
// Deletes the record and its secret.
bool DeleteRecordFiles(Platform& platform, const std::string& path);
// Deletes a file the record owns (its copies, the record itself), protected or not.
bool DeleteOwnFile(Platform& platform, const std::string& path);

// FNV-1a 64 of the bytes, 16 hex digits: tells whether boot.ini changed since the staging.
std::string Checksum(const std::string& bytes);

// The value of `key` in `section` of an ini text (names ignore case), as Windows reads it.
std::optional<std::string> IniValue(const std::string& text, const std::string& section, const std::string& key);

}  // namespace qw
