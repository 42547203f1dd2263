#include "platform/win32/file_ops_win.h"

#include <windows.h>

// The interface's member names collide with the A/W macros of windows.h.
#undef CopyFile
#undef DeleteFile
#undef MoveFile
#undef WriteProfileString

#include <algorithm>

#include "platform/win32/codec_win.h"
#include "platform/win32/folder_ops_win.h"

namespace qw::win32 {

namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() {
        if (ok()) CloseHandle(h_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }
    // Closes now so that a failed close (a lost delayed write) counts as a failed write.
    bool Close() {
        const bool closed = ok() && CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return closed;
    }

private:
    HANDLE h_;
};

}  // namespace

// WritePrivateProfileStringA takes the path in the system's ANSI code page; a path that
// has no form there is given by its short name, which is plain ASCII.
std::optional<std::string> AnsiPathOf(const std::string& path) {
    const std::wstring wide = Utf8ToWide(path);
    if (auto ansi = WideToCodePage(wide, CP_ACP)) return ansi;
    const DWORD n = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring shortPath(n, L'\0');
    const DWORD written = GetShortPathNameW(wide.c_str(), shortPath.data(), n);
    if (written == 0 || written >= n) return std::nullopt;
    shortPath.resize(written);
    return WideToCodePage(shortPath, CP_ACP);
}

std::optional<uint32_t> Win32FileOps::GetAttributes(const std::string& path) {
    const DWORD a = GetFileAttributesW(LongPathForm(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return a;
}

bool Win32FileOps::SetAttributes(const std::string& path, uint32_t attributes) {
    return SetFileAttributesW(LongPathForm(path).c_str(), attributes) != 0;
}

bool Win32FileOps::WriteFile(const std::string& path, const std::string& bytes) {
    // CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL is what refuses a read-only, hidden or
    // system file; the staging resets attributes first where it means to replace one.
    FileHandle file(CreateFileW(LongPathForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return file.Close();
}

std::optional<std::string> Win32FileOps::ReadFile(const std::string& path) {
    FileHandle file(CreateFileW(LongPathForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 || size.QuadPart > 0x7fffffff) return std::nullopt;
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
        if (!::ReadFile(file.get(), bytes.data() + done, chunk, &got, nullptr)) return std::nullopt;
        if (got == 0) break;  // the file shrank while reading
        done += got;
    }
    bytes.resize(done);
    return bytes;
}

bool Win32FileOps::ReadFileChunks(const std::string& path, const std::function<void(const std::string&)>& chunk) {
    FileHandle file(CreateFileW(LongPathForm(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.ok()) return false;
    std::string buffer(1u << 20, '\0');
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
        if (got == 0) return true;
        chunk(buffer.substr(0, got));
    }
}

bool Win32FileOps::CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
    return CopyFileW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str(), failIfExists ? TRUE : FALSE) != 0;
}

bool Win32FileOps::DeleteFile(const std::string& path) { return DeleteFileW(Utf8ToWide(path).c_str()) != 0; }

bool Win32FileOps::MoveFile(const std::string& from, const std::string& to) {
    return MoveFileW(Utf8ToWide(from).c_str(), Utf8ToWide(to).c_str()) != 0;
}

bool Win32FileOps::WriteProfileString(const std::string& section, const std::string& key, const std::string& value,
                                      const std::string& file) {
    // boot.ini's titles are code page 936 bytes. The A function passes its texts through
    // the system's ANSI code page and back, which keeps the bytes on code page 936 and on
    // single-byte code pages such as 1252; another double-byte code page (932, 949, 950)
    // may alter them.
    Win32Codec codec;
    const auto s = codec.Utf8ToCp936(section), k = codec.Utf8ToCp936(key), v = codec.Utf8ToCp936(value);
    const auto f = AnsiPathOf(file);
    if (!s || !k || !v || !f) return false;
    return WritePrivateProfileStringA(s->c_str(), k->c_str(), v->c_str(), f->c_str()) != 0;
}

}  // namespace qw::win32
