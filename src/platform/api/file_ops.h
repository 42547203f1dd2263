#pragma once
// Writing, copying, deleting and protecting files, and ini-file writes: what the staging
// of boot-time work relies on. Paths are Windows paths in UTF-8.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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
    virtual bool WriteFile(const std::string& path, const std::string& bytes) = 0;
    virtual std::optional<std::string> ReadFile(const std::string& path) = 0;
    // Reads a file of any size piece by piece, in order; false when it cannot be opened or a
    // read fails.
    virtual bool ReadFileChunks(const std::string& path, const std::function<void(const std::string&)>& chunk) = 0;
    // CopyFile semantics: the copy takes the source's attributes; an existing target that is
    // read-only or hidden refuses to be replaced; failIfExists refuses any existing target.
    virtual bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) = 0;
    // A read-only file refuses to be deleted.
    virtual bool DeleteFile(const std::string& path) = 0;
    // Renames a file or folder; false when the target exists or the source is missing.
    virtual bool MoveFile(const std::string& from, const std::string& to) = 0;
    // WritePrivateProfileString semantics on an ini file whose texts are code page 936: the
    // section is created when missing, an existing key is replaced, names match ignoring
    // case. False when the file cannot be written (a read-only file, say).
    virtual bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                                    const std::string& file) = 0;
};

}  // namespace qw
