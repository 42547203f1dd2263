#include "platform/win32/files_win.h"

#include <windows.h>

#include "platform/win32/codec_win.h"
#include "platform/win32/folder_ops_win.h"

namespace qw::win32 {

namespace {

bool IsFolder(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Parents first; a parent that cannot be made is not an error here, the final
// existence check decides.
bool MakeFolders(std::wstring path) {
    while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
    if (path.empty()) return false;
    if (IsFolder(LongPathForm(WideToUtf8(path)))) return true;
    const auto cut = path.find_last_of(L"\\/");
    if (cut != std::wstring::npos && cut > 0) {
        const std::wstring parent = path.substr(0, cut);
        // A drive ("C:") or the root of a UNC name ("\\") is not something to create.
        if (parent.back() != L':' && !(parent.size() == 1 && IsSeparator(parent[0]))) MakeFolders(parent);
    }
    const std::wstring full = LongPathForm(WideToUtf8(path));  // deep folders of a backup too
    CreateDirectoryW(full.c_str(), nullptr);
    return IsFolder(full);
}

}  // namespace

bool Win32Files::FolderExists(const std::string& path) { return IsFolder(LongPathForm(path)); }

bool Win32Files::FileExists(const std::string& path) {
    const DWORD a = GetFileAttributesW(LongPathForm(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Win32Files::CreateFolders(const std::string& path) { return MakeFolders(Utf8ToWide(path)); }

bool Win32Files::RemoveEmptyFolder(const std::string& path) {
    const std::wstring full = LongPathForm(path);
    // RemoveDirectory takes only an empty folder; whatever it answers, the folder's absence counts.
    RemoveDirectoryW(full.c_str());
    return GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES;
}

std::optional<uint64_t> Win32Files::FileSize(const std::string& path) {
    // The attribute query reads the directory entry: pagefile.sys, open without sharing by
    // the system, answers as well.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(LongPathForm(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::nullopt;
    return (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

}  // namespace qw::win32
