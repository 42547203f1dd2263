#pragma once
// Message boxes owned by the program's active window.
#include "platform/api/dialogs.h"

namespace qw::win32 {

class Win32Dialogs : public Dialogs {
public:
    void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon) override;
    // A box that cannot be shown counts as No.
    DialogAnswer AskYesNo(const std::string& caption, const std::string& text, MessageIcon icon) override;
    // GetOpenFileNameW owned by the active window; "|" separates the filter's parts.
    std::string BrowseForFile(const std::string& filter) override;
};

}  // namespace qw::win32
