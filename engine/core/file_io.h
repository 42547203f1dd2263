#pragma once
// The few file operations the engine needs, on UTF-8 paths (native form: "/" on the host,
// "\" on Windows). file_io_posix.cpp and file_io_win.cpp provide them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qwdl {

class PartFile {
public:
    virtual ~PartFile() = default;
    // Writes at an offset; false on any failure (a full disk among them).
    virtual bool WriteAt(int64_t offset, const char* data, size_t size) = 0;
    // Makes the written bytes durable before the control record claims them.
    virtual bool Sync() = 0;
    // Starts writing the written bytes out without waiting, so that the syncs find little
    // left to do; a no-op where the system has no such call.
    virtual void StartWriteback() {}
    virtual int64_t Size() = 0;
};

// Opens (creating when missing) for writing at offsets; `truncate` empties it first.
std::unique_ptr<PartFile> OpenPartFile(const std::string& path, bool truncate);
std::optional<std::string> ReadSmallFile(const std::string& path);
// Writes beside the file and renames over it, so a reader sees the old or the new text.
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes);
// Renames, replacing an existing target.
bool RenameReplacing(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
bool FileExists(const std::string& path);
// Folder + separator + name.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace qwdl
