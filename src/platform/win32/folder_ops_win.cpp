#include "platform/win32/folder_ops_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include "platform/win32/codec_win.h"
#include "platform/win32/file_ops_win.h"
#include "platform/win32/handles.h"

namespace qw::win32 {

namespace {

// The copies leave folders with this bit alone: junctions and symbolic links lead elsewhere.
static_assert(kAttrReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);

// CreateDirectory's limit (MAX_PATH less room for an 8.3 name) is the strictest of the calls.
constexpr size_t kClassicLimit = 240;

LocalTime FromSystemTime(const SYSTEMTIME& t) {
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

CopyError FromLastError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return CopyError::SourceMissing;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return CopyError::Locked;
        case ERROR_ACCESS_DENIED:
            return CopyError::AccessDenied;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return CopyError::DiskFull;
        case ERROR_FILENAME_EXCED_RANGE:
            return CopyError::PathTooLong;
        default:
            return CopyError::Other;
    }
}

}  // namespace

std::wstring LongPathForm(const std::string& path) {
    std::wstring wide = Utf8ToWide(path);
    if (wide.size() < kClassicLimit || wide.rfind(L"\\\\", 0) == 0) return wide;
    if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
    return wide;
}

std::optional<std::vector<DirEntry>> Win32FolderOps::List(const std::string& folder) {
    const std::string pattern = (!folder.empty() && folder.back() == '\\' ? folder : folder + "\\") + "*.*";
    WIN32_FIND_DATAW found;
    const FindHandle find(FindFirstFileW(LongPathForm(pattern).c_str(), &found));
    if (!find) return std::nullopt;
    std::vector<DirEntry> entries;
    do {
        entries.push_back({WideToUtf8(found.cFileName), found.dwFileAttributes});
    } while (FindNextFileW(find.get(), &found));
    return entries;
}

CopyError Win32FolderOps::CopyReplacing(const std::string& from, const std::string& to) {
    if (CopyFileW(LongPathForm(from).c_str(), LongPathForm(to).c_str(), FALSE)) return CopyError::None;
    return FromLastError(GetLastError());
}

CopyError Win32FolderOps::MoveReplacing(const std::string& from, const std::string& to) {
    if (MoveFileExW(LongPathForm(from).c_str(), LongPathForm(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return CopyError::None;
    return FromLastError(GetLastError());
}

std::optional<FileTimes> Win32FolderOps::Times(const std::string& file) {
    // From the directory entry, without opening the file: cheap for a scan of many files,
    // and a file another program holds open without sharing still answers.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(LongPathForm(file).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    const auto value = [](const FILETIME& t) { return uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime; };
    return FileTimes{value(data.ftCreationTime), value(data.ftLastWriteTime), value(data.ftLastAccessTime)};
}

std::string Win32FolderOps::ReadProfileString(const std::string& section, const std::string& key,
                                              const std::string& file) {
    Win32Codec codec;
    const auto s = codec.Utf8ToCp936(section), k = codec.Utf8ToCp936(key);
    const auto f = AnsiPathOf(file);
    if (!s || !k || !f) return "";
    char value[4096] = {};
    const DWORD n = GetPrivateProfileStringA(s->c_str(), k->c_str(), "", value, sizeof value, f->c_str());
    return codec.Cp936ToUtf8(std::string(value, n)).value_or("");
}

std::string Win32FolderOps::KnownFolderPath(KnownFolder folder) {
    int csidl = CSIDL_PERSONAL;
    switch (folder) {
        case KnownFolder::Documents:
            break;
        case KnownFolder::Favorites:
            csidl = CSIDL_FAVORITES;
            break;
        case KnownFolder::Desktop:
            csidl = CSIDL_DESKTOPDIRECTORY;
            break;
        case KnownFolder::CommonDesktop:
            csidl = CSIDL_COMMON_DESKTOPDIRECTORY;
            break;
    }
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return "";
    return WideToUtf8(path);
}

uint32_t Win32Clock::TickCount() { return GetTickCount(); }

LocalTime Win32Clock::Now() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return FromSystemTime(t);
}

std::optional<LocalTime> Win32Clock::ToLocal(uint64_t fileTimeUtc) {
    const FILETIME utc{static_cast<DWORD>(fileTimeUtc), static_cast<DWORD>(fileTimeUtc >> 32)};
    FILETIME local{};
    SYSTEMTIME t{};
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) return std::nullopt;
    return FromSystemTime(t);
}

}  // namespace qw::win32
