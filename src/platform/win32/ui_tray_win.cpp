#include "platform/win32/ui_tray_win.h"

#include "platform/win32/codec_win.h"

namespace qw::win32 {

namespace {

constexpr UINT kFirstMenuId = 100;

}  // namespace

TrayIconHost::TrayIconHost(HWND owner, Skin& skin, const ui::Form& form, const std::string& menu, Events events)
    : owner_(owner),
      skin_(skin),
      form_(form),
      menu_(menu),
      events_(std::move(events)),
      taskbarCreated_(RegisterWindowMessageW(L"TaskbarCreated")) {
    data_.cbSize = sizeof(data_);
    data_.hWnd = owner_;
    data_.uID = 1;
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data_.uCallbackMessage = kCallbackMessage;
}

TrayIconHost::~TrayIconHost() {
    KillTimer(owner_, kAnimationTimer);
    if (added_) Shell_NotifyIconW(NIM_DELETE, &data_);
}

void TrayIconHost::Add() { added_ = Shell_NotifyIconW(NIM_ADD, &data_) != FALSE; }

void TrayIconHost::SetIcon(const std::string& picture) {
    data_.hIcon = skin_.Icon(picture, GetSystemMetrics(SM_CXSMICON));
    if (added_) Shell_NotifyIconW(NIM_MODIFY, &data_);
}

void TrayIconHost::Sync(const ui::TrayIcon& tray) {
    if (tray.revision == syncedRevision_) return;
    syncedRevision_ = tray.revision;
    lstrcpynW(data_.szTip, Utf8ToWide(tray.hint).c_str(), ARRAYSIZE(data_.szTip));
    icon_ = tray.icon;
    frames_ = tray.cycling ? tray.pictureList : std::vector<std::string>{};
    frame_ = 0;
    KillTimer(owner_, kAnimationTimer);
    if (!frames_.empty() && tray.cycleInterval > 0) SetTimer(owner_, kAnimationTimer, tray.cycleInterval, nullptr);
    data_.hIcon = skin_.Icon(frames_.empty() ? icon_ : frames_[0], GetSystemMetrics(SM_CXSMICON));
    if (!added_)
        Add();
    else
        Shell_NotifyIconW(NIM_MODIFY, &data_);
}

bool TrayIconHost::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == taskbarCreated_) {  // the shell restarted: the icon must be added again
        Add();
        return true;
    }
    if (message == WM_TIMER && wParam == kAnimationTimer) {
        if (!frames_.empty()) SetIcon(frames_[frame_ = (frame_ + 1) % frames_.size()]);
        return true;
    }
    if (message != kCallbackMessage) return false;
    if (lParam == WM_LBUTTONDBLCLK && events_.doubleClick) events_.doubleClick();
    if (lParam == WM_RBUTTONUP) ShowMenu();
    return true;
}

void TrayIconHost::ShowMenu() {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    std::vector<std::string> items;
    for (const ui::Control& c : form_.controls()) {
        if (c.kind != ui::ControlKind::MenuItem || c.parent != menu_) continue;
        if (c.caption == "-")
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu, MF_STRING | (c.enabled ? 0 : MF_GRAYED), kFirstMenuId + items.size(),
                        Utf8ToWide(c.caption).c_str());
        items.push_back(c.name);
    }
    POINT at;
    GetCursorPos(&at);
    // The menu closes when the user clicks elsewhere only while its owner is in front.
    SetForegroundWindow(owner_);
    const UINT chosen = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, owner_, nullptr));
    PostMessageW(owner_, WM_NULL, 0, 0);
    DestroyMenu(menu);
    if (chosen >= kFirstMenuId && chosen - kFirstMenuId < items.size() && events_.menuItem)
        events_.menuItem(items[chosen - kFirstMenuId]);
}

}  // namespace qw::win32
