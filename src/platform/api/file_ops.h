#pragma once
// Writing, copying, deleting and protecting files, and ini-file writes: what the staging
// of boot-time work relies on. Paths are Windows paths in UTF-8.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/api/access_list.h"

namespace qw {

// File attribute bits as Windows keeps them.
constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kAttrProtected = kAttrReadOnly | kAttrHidden | kAttrSystem;

class FileOps {
public:
    virtual ~FileOps() = default;
    // nullopt when the file or folder does not exist.
    virtual std::optional<uint32_t> GetAttributes(const std::string& path) = 0;
    virtual bool SetAttributes(const std::string& path, uint32_t attributes) = 0;
    // Creates or replaces a file with these bytes; a read-only, hidden or system file refuses.
    // A new file takes its folder's inherited list; one written over keeps its own.
    virtual bool WriteFile(const std::string& path, const std::string& bytes) = 0;
    // WriteFile, but the file is created with the administrators' list (AdminOnlyAccess) at
    // once: it never exists with another. A file already there is deleted first rather than
    // written into, so it cannot keep a list that lets others change it; when the file
    // cannot be created anew (someone made one in between), the write fails.
    virtual bool WriteFileAdminOnly(const std::string& path, const std::string& bytes) = 0;
    virtual std::optional<std::string> ReadFile(const std::string& path) = 0;
    // Reads a file of any size piece by piece, in order; false when it cannot be opened or a
    // read fails.
    virtual bool ReadFileChunks(const std::string& path, const std::function<void(const std::string&)>& chunk) = 0;
    // CopyFile semantics: the copy takes the source's attributes; an existing target that is
    // read-only or hidden refuses to be replaced; failIfExists refuses any existing target.
    // The copy takes the target folder's inherited list.
    virtual bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) = 0;
    // CopyFile(from, to, false), the copy created with the administrators' list as
    // WriteFileAdminOnly creates its file; it also keeps the source's last-write time.
    virtual bool CopyFileAdminOnly(const std::string& from, const std::string& to) = 0;
    // The file's (or folder's) access list as the file system keeps it; nullopt when it
    // cannot be read.
    virtual std::optional<AccessList> GetAccessList(const std::string& path) = 0;
    // A read-only file refuses to be deleted.
    virtual bool DeleteFile(const std::string& path) = 0;
    // Renames a file or folder; false when the target exists or the source is missing. On one
    // volume the file keeps its list; moved to another, it takes the target folder's.
    virtual bool MoveFile(const std::string& from, const std::string& to) = 0;
    // WritePrivateProfileString semantics on an ini file whose texts are code page 936: the
    // section is created when missing, an existing key is replaced, names match ignoring
    // case. False when the file cannot be written (a read-only file, say).
    virtual bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                                    const std::string& file) = 0;
};

}  // namespace qw
