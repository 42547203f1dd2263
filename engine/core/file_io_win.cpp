/*
 * Implements the same file operations on Win32 handles, converting each UTF-8 path to UTF-16
 * before the system sees it. OpenPartFile returns an object that owns its handle and writes at
 * explicit offsets until it is destroyed. The other functions open and close what they need within
 * one call. ReplaceFileAtomically relies on flushing and closing its temporary file before moving
 * it over the target.
 */
#include <windows.h>

#include "core/file_io.h"

namespace qwdl {
namespace {

// Converts in two passes: the first call only measures, the second fills a string of that size.
// Empty input returns early because MultiByteToWideChar treats a zero length as an error.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

class WinPartFile : public PartFile {
public:
    explicit WinPartFile(HANDLE h) : h_(h) {}
    ~WinPartFile() override { CloseHandle(h_); }
    WinPartFile(const WinPartFile&) = delete;
    WinPartFile& operator=(const WinPartFile&) = delete;
    bool WriteAt(int64_t offset, const char* data, size_t size) override {
        while (size > 0) {
            // On a synchronous handle the OVERLAPPED record only supplies the file position, split
            // into two 32-bit halves: offset 0x100000010 becomes OffsetHigh 1 and Offset 0x10.
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            // WriteFile takes a 32-bit count, so larger buffers go out in pieces of at most 1 GiB;
            // 3 GiB needs at least three rounds.
            const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
            DWORD written = 0;
            if (!WriteFile(h_, data, chunk, &written, &at) || written == 0) return false;
            data += written;
            size -= written;
            offset += written;
        }
        return true;
    }
    bool Sync() override { return FlushFileBuffers(h_) != 0; }
    int64_t Size() override {
        LARGE_INTEGER size{};
        return GetFileSizeEx(h_, &size) ? size.QuadPart : -1;
    }

private:
    HANDLE h_;
};

}  // namespace

std::unique_ptr<PartFile> OpenPartFile(const std::string& path, bool truncate) {
    // Readers may look at the partial file meanwhile; nobody else writes or deletes it.
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with null.
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WinPartFile>(h);
}

std::optional<std::string> ReadSmallFile(const std::string& path) {
    // The share mode admits other readers only, so the open fails, and the result is nullopt,
    // while another handle has the file open for writing.
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string out;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    CloseHandle(h);
    return out;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& bytes) {
    const std::wstring temp = Wide(path + ".new");
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok =
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    // Flushes even when the write failed, since "&& ok" comes last; only a fully written and
    // flushed file may replace the target.
    ok = FlushFileBuffers(h) && ok;
    // The handle was opened without sharing, so it must be closed before the move can succeed.
    CloseHandle(h);
    if (ok && MoveFileExW(temp.c_str(), Wide(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temp.c_str());
    return false;
}

bool RenameReplacing(const std::string& from, const std::string& to) {
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
bool RemoveFile(const std::string& path) {
    // A missing file counts as removed; a missing folder gives a different error code and returns
    // false.
    return DeleteFileW(Wide(path).c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
}
bool FileExists(const std::string& path) {
    const DWORD a = GetFileAttributesW(Wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder + name;
    return folder + "\\" + name;
}

}  // namespace qwdl
