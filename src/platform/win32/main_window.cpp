#include "platform/win32/main_window.h"

namespace qw::win32 {

MainWindow::MainWindow(HINSTANCE instance, ui::MainForm& form, Skin& skin)
    : FormWindow(instance, form, skin), main_(form), skin_(skin) {}

bool MainWindow::Create() {
    if (!FormWindow::Create(WS_EX_APPWINDOW, nullptr)) return false;
    TrayIconHost::Events events;
    events.doubleClick = [this] { Dispatch([this] { main_.TrayIcon1DblClick(); }); };
    events.menuItem = [this](const std::string& item) { Dispatch([&] { main_.Click(item); }); };
    tray_ = std::make_unique<TrayIconHost>(hwnd(), skin_, main_, "PopupMenu1", std::move(events));
    SyncTray();
    return true;
}

void MainWindow::SyncTray() {
    if (tray_) tray_->Sync(main_.tray());
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (tray_ && tray_->Handle(message, wParam, lParam)) return 0;
    switch (message) {
        case kRestoreButtonClick:
            Dispatch([this] { main_.Click("Button6"); });
            return 0;
        // A log-off or shutdown is a close request like any other: the close question decides,
        // so a running download or staging is never cut without the user saying so.
        case WM_QUERYENDSESSION: {
            bool closes = false;
            Dispatch([&] { closes = main_.CloseQuery(); });
            return closes ? TRUE : FALSE;
        }
        case WM_ENDSESSION:
            if (wParam) Closed();
            return 0;
        case WM_DESTROY:
            tray_.reset();
            PostQuitMessage(0);
            return 0;
        default:
            return FormWindow::Handle(message, wParam, lParam);
    }
}

int RunMessageLoop() {
    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
        if (got == -1) return 1;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace qw::win32
