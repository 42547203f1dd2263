#pragma once
// Message boxes owned by the program's active window when it is shown (a dialog over the main
// window), else by the main window: a box owned by a hidden window may never be seen.
#include "platform/api/dialogs.h"

namespace qw::win32 {

class Win32Dialogs : public Dialogs {
public:
    void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon) override;
    // A box that cannot be shown counts as No.
    DialogAnswer AskYesNo(const std::string& caption, const std::string& text, MessageIcon icon) override;
    // GetOpenFileNameW owned by the active window; "|" separates the filter's parts.
    std::string BrowseForFile(const std::string& filter) override;
    // The main window (an HWND; kept untyped so this header needs no windows.h).
    void SetOwnerWindow(void* owner) { owner_ = owner; }

private:
    void* owner_ = nullptr;
};

}  // namespace qw::win32
