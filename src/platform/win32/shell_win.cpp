#include "platform/win32/shell_win.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/win32/codec_win.h"
#include "platform/win32/handles.h"

namespace qw::win32 {

namespace {

bool IsFile(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Texts a link holds are at most INFOTIPSIZE characters.
template <typename Getter>
std::string LinkText(Getter get) {
    wchar_t buffer[INFOTIPSIZE + 1] = {};
    if (FAILED(get(buffer, INFOTIPSIZE + 1))) return {};
    buffer[INFOTIPSIZE] = L'\0';
    return WideToUtf8(buffer);
}

// The target as the link's item list names it, which keeps every character; the stored
// path text is the fallback (Wine keeps that one in the ANSI code page only).
std::string TargetOf(IShellLinkW* shellLink) {
    PIDLIST_ABSOLUTE items = nullptr;
    if (SUCCEEDED(shellLink->GetIDList(&items)) && items) {
        wchar_t path[MAX_PATH] = {};
        const BOOL named = SHGetPathFromIDListW(items, path);
        CoTaskMemFree(items);
        if (named && path[0]) return WideToUtf8(path);
    }
    // Without resolving the link or expanding variables.
    return LinkText([&](wchar_t* b, int n) { return shellLink->GetPath(b, n, nullptr, SLGP_RAWPATH); });
}

// SHFileOperation takes lists ended by an empty name.
std::wstring NameList(const std::string& path) {
    std::wstring list = Utf8ToWide(path);
    list.push_back(L'\0');
    return list;
}

}  // namespace

bool Win32Shell::SaveShellLink(const std::string& linkFile, const ShellLink& link) {
    const std::wstring file = Utf8ToWide(linkFile);
    {
        // OLE is released on every path, also when a step fails.
        const OleSession ole;
        ComPtr<IShellLinkW> shellLink;
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                       shellLink.put()))) {
            // The steps' own results are not reported; the file's existence tells.
            shellLink->SetPath(Utf8ToWide(link.target).c_str());
            shellLink->SetArguments(Utf8ToWide(link.arguments).c_str());
            shellLink->SetWorkingDirectory(Utf8ToWide(link.workingFolder).c_str());
            shellLink->SetDescription(Utf8ToWide(link.description).c_str());
            ComPtr<IPersistFile> persist;
            if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, persist.put())))
                persist->Save(file.c_str(), FALSE);
        }
    }
    return IsFile(file);
}

std::optional<ShellLink> Win32Shell::LoadShellLink(const std::string& linkFile) {
    const std::wstring file = Utf8ToWide(linkFile);
    if (!IsFile(file)) return std::nullopt;
    const OleSession ole;
    ComPtr<IShellLinkW> shellLink;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shellLink.put())))
        return std::nullopt;
    ComPtr<IPersistFile> persist;
    if (FAILED(shellLink->QueryInterface(IID_IPersistFile, persist.put())) ||
        FAILED(persist->Load(file.c_str(), STGM_READ)))
        return std::nullopt;

    ShellLink out;
    out.target = TargetOf(shellLink.get());
    out.arguments = LinkText([&](wchar_t* b, int n) { return shellLink->GetArguments(b, n); });
    out.workingFolder = LinkText([&](wchar_t* b, int n) { return shellLink->GetWorkingDirectory(b, n); });
    out.description = LinkText([&](wchar_t* b, int n) { return shellLink->GetDescription(b, n); });
    return out;
}

void Win32Shell::OpenDocument(const std::string& document) {
    // Shell extensions that open the document may need COM on this thread.
    const OleSession ole;
    ShellExecuteW(owner_, nullptr, Utf8ToWide(document).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool Win32Shell::CopyFileWithProgress(const std::string& from, const std::string& to, const std::string& title) {
    const OleSession ole;
    const std::wstring source = NameList(from), target = NameList(to), caption = Utf8ToWide(title);
    SHFILEOPSTRUCTW op{};
    op.hwnd = owner_;
    op.wFunc = FO_COPY;
    op.pFrom = source.c_str();
    op.pTo = target.c_str();
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_SIMPLEPROGRESS;
    op.lpszProgressTitle = caption.c_str();
    return SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}

}  // namespace qw::win32
