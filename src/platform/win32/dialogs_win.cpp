#include "platform/win32/dialogs_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commdlg.h>

#include <vector>

#include "platform/win32/codec_win.h"

namespace qw::win32 {

namespace {

UINT IconFlag(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return MB_ICONINFORMATION;
        case MessageIcon::Warning:
            return MB_ICONWARNING;
        case MessageIcon::Error:
            return MB_ICONERROR;
        case MessageIcon::Question:
            return MB_ICONQUESTION;
        case MessageIcon::None:
            break;
    }
    return 0;
}

HWND Owner(void* mainWindow) {
    HWND active = GetActiveWindow();
    if (active && IsWindowVisible(active)) return active;
    return mainWindow ? static_cast<HWND>(mainWindow) : active;
}

}  // namespace

void Win32Dialogs::ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon) {
    MessageBoxW(Owner(owner_), Utf8ToWide(text).c_str(), Utf8ToWide(caption).c_str(), MB_OK | IconFlag(icon));
}

DialogAnswer Win32Dialogs::AskYesNo(const std::string& caption, const std::string& text, MessageIcon icon) {
    const int answer = MessageBoxW(Owner(owner_), Utf8ToWide(text).c_str(), Utf8ToWide(caption).c_str(),
                                   MB_YESNO | IconFlag(icon));
    return answer == IDYES ? DialogAnswer::Yes : DialogAnswer::No;
}

std::string Win32Dialogs::BrowseForFile(const std::string& filter) {
    std::wstring parts = Utf8ToWide(filter);
    for (wchar_t& c : parts)
        if (c == L'|') c = L'\0';
    parts.append(2, L'\0');
    std::vector<wchar_t> file(32768, L'\0');
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = Owner(owner_);
    ofn.lpstrFilter = parts.c_str();
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&ofn)) return "";
    return WideToUtf8(file.data());
}

}  // namespace qw::win32
