#include "platform/win32/dialogs_win.h"

#include <windows.h>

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

}  // namespace

void Win32Dialogs::ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon) {
    MessageBoxW(GetActiveWindow(), Utf8ToWide(text).c_str(), Utf8ToWide(caption).c_str(), MB_OK | IconFlag(icon));
}

DialogAnswer Win32Dialogs::AskYesNo(const std::string& caption, const std::string& text, MessageIcon icon) {
    const int answer = MessageBoxW(GetActiveWindow(), Utf8ToWide(text).c_str(), Utf8ToWide(caption).c_str(),
                                   MB_YESNO | IconFlag(icon));
    return answer == IDYES ? DialogAnswer::Yes : DialogAnswer::No;
}

}  // namespace qw::win32
