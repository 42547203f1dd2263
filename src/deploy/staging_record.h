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
    std::vector<StagedFile> files;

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
// The record on any fixed drive's working folder: the program may have chosen another work
// drive at an earlier start. Empty when there is none.
std::string FindRecordPath(Platform& platform);

// Reads and writes a record file. Writing clears the protection first and sets it again.
std::optional<StagingRecord> LoadRecord(Platform& platform, const std::string& path);
[[nodiscard]] bool SaveRecord(Platform& platform, const std::string& path, const StagingRecord& record);
// Deletes a file the record owns (its copies, the record itself), protected or not.
bool DeleteOwnFile(Platform& platform, const std::string& path);

// FNV-1a 64 of the bytes, 16 hex digits: tells whether boot.ini changed since the staging.
std::string Checksum(const std::string& bytes);

// The value of `key` in `section` of an ini text (names ignore case), as Windows reads it.
std::optional<std::string> IniValue(const std::string& text, const std::string& section, const std::string& key);

}  // namespace qw
