#pragma once
// The main window TForm1 on screen: the form's window with the tray icon, the restore
// button's posted click, and the end of the program when it closes.
// The form and the platform interfaces come before windows.h, whose A/W macros would
// rename the interfaces' members.
// clang-format off
#include "ui/main_form.h"
#include <windows.h>
// clang-format on

#include <memory>

#include "platform/win32/ui_form_window_win.h"
#include "platform/win32/ui_tray_win.h"

namespace qw::win32 {

class MainWindow : public FormWindow {
public:
    // Posted by the single-instance guard: a click on the hidden restore button Button6.
    static constexpr UINT kRestoreButtonClick = WM_APP + 2;

    MainWindow(HINSTANCE instance, ui::MainForm& form, Skin& skin);
    // Creates the window (hidden) and the tray icon; false when the window cannot be created.
    bool Create();
    // Shows the tray icon as the form wants it.
    void SyncTray();
    bool trayAdded() const { return tray_ && tray_->added(); }
    // Takes the icon out of the tray now (before the process is ended without unwinding).
    void RemoveTray() { tray_.reset(); }

protected:
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Closed() override { DestroyWindow(hwnd()); }

private:
    ui::MainForm& main_;
    Skin& skin_;
    std::unique_ptr<TrayIconHost> tray_;
};

// Runs the message loop until the main window has gone (the program's MessageFilter drops
// what must not be delivered). Returns the exit code.
int RunMessageLoop();

}  // namespace qw::win32
