#pragma once
// Shell links, opening documents and copies with the shell's progress box.
#include "platform/api/shell.h"

// HWND without windows.h, whose A/W macros would rename members of the interfaces
// (CopyFile, QueryDosDevice, ...) in headers included after this one.
struct HWND__;

namespace qw::win32 {

class Win32Shell : public Shell {
public:
    bool SaveShellLink(const std::string& linkFile, const ShellLink& link) override;
    std::optional<ShellLink> LoadShellLink(const std::string& linkFile) override;
    void OpenDocument(const std::string& document) override;
    bool CopyFileWithProgress(const std::string& from, const std::string& to, const std::string& title) override;

    // The window that owns what the shell shows (the main window once it exists).
    void SetOwnerWindow(HWND__* owner) { owner_ = owner; }

private:
    HWND__* owner_ = nullptr;
};

}  // namespace qw::win32
