#pragma once
// The tray icon of the main window: its picture, hint and animation as the form wants them,
// its menu on the right button and the double-click.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/win32/ui_skin_win.h"
#include "ui/form.h"
#include "ui/tray_icon.h"

namespace qw::win32 {

class TrayIconHost {
public:
    static constexpr UINT kCallbackMessage = WM_APP + 1;
    static constexpr UINT_PTR kAnimationTimer = 1;

    struct Events {
        std::function<void()> doubleClick;
        std::function<void(const std::string&)> menuItem;  // the item's control name
    };

    // Adds the icon to the tray at once; it stays until this object goes.
    TrayIconHost(HWND owner, Skin& skin, const ui::Form& form, const std::string& menu, Events events);
    ~TrayIconHost();
    TrayIconHost(const TrayIconHost&) = delete;
    TrayIconHost& operator=(const TrayIconHost&) = delete;

    // Shows the icon as the form wants it now.
    void Sync(const ui::TrayIcon& tray);
    // Messages of the owner window that belong to the tray; true when handled.
    bool Handle(UINT message, WPARAM wParam, LPARAM lParam);
    bool added() const { return added_; }

private:
    void Add();
    void SetIcon(const std::string& picture);
    void ShowMenu();

    HWND owner_;
    Skin& skin_;
    const ui::Form& form_;
    std::string menu_;
    Events events_;
    UINT taskbarCreated_;
    NOTIFYICONDATAW data_{};
    bool added_ = false;
    uint64_t syncedRevision_ = ~uint64_t{0};
    std::string icon_;
    std::vector<std::string> frames_;
    size_t frame_ = 0;
};

}  // namespace qw::win32
