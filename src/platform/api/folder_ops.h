#pragma once
// Folder listings, copies that say why they failed, file times, ini reads and the system's
// known-folder locations: what the personal-folder backup relies on. Paths are Windows
// paths in UTF-8; a path longer than the classic limit or a name outside the system's
// code page is handled like any other.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qw {

constexpr uint32_t kAttrReparsePoint = 0x400;

// One entry of a listing, as FindFirstFile/FindNextFile deliver it.
struct DirEntry {
    std::string name;
    uint32_t attributes = 0;
};

// Why a single file copy failed.
enum class CopyError {
    None,
    SourceMissing,
    Locked,        // open without sharing in another program
    AccessDenied,  // unreadable source, or a target that refuses to be replaced
    DiskFull,
    PathTooLong,
    Other,
    // Not the system's: the restore leaves a read-only file of the person's as it is.
    TargetReadOnly,
};

// FILETIME values: 100-ns units since 1601-01-01, UTC.
struct FileTimes {
    uint64_t created = 0;
    uint64_t written = 0;
    uint64_t accessed = 0;
};

// The folders whose "Shell Folders" values the backup reads; the platform knows where they
// are when the registry value is missing.
enum class KnownFolder { Documents, Favorites, Desktop, CommonDesktop };

class FolderOps {
public:
    virtual ~FolderOps() = default;
    // All entries of folder\*.* in the order the system delivers them, "." and ".." included
    // where the system lists them; nullopt when the folder cannot be entered or listed.
    virtual std::optional<std::vector<DirEntry>> List(const std::string& folder) = 0;
    // CopyFile with fail-if-exists off: an existing target is replaced, the copy takes the
    // source's attributes. A read-only or hidden target refuses (AccessDenied).
    virtual CopyError CopyReplacing(const std::string& from, const std::string& to) = 0;
    // MoveFileEx with MOVEFILE_REPLACE_EXISTING (written through): renames a file over an
    // existing one in one step on the same volume. A read-only target, a folder or a target
    // open in another program refuses.
    virtual CopyError MoveReplacing(const std::string& from, const std::string& to) = 0;
    // The file's times; nullopt when it cannot be opened.
    virtual std::optional<FileTimes> Times(const std::string& file) = 0;
    // GetPrivateProfileString with an empty default on a code page 936 ini file: names match
    // ignoring case, surrounding blanks and one pair of matching quotes are removed; empty
    // when the file, the section or the key is missing.
    virtual std::string ReadProfileString(const std::string& section, const std::string& key,
                                          const std::string& file) = 0;
    // The known folder's path for the current user (the common desktop for all users); empty
    // when the system has none.
    virtual std::string KnownFolderPath(KnownFolder folder) = 0;
};

}  // namespace qw
