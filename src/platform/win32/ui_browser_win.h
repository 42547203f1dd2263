#pragma once
// A browser pane: the system's web browser control, hosted through the system's own
// control container (atl.dll). Where the system offers no browser engine the pane stays
// empty; nothing fails.
#include <windows.h>

#include <memory>
#include <string>

namespace qw::win32 {

class BrowserPane {
public:
    // `removeScrollBars`: every loaded document is told to show no scroll bars.
    BrowserPane(HWND parent, const RECT& place, bool removeScrollBars);
    ~BrowserPane();
    BrowserPane(const BrowserPane&) = delete;
    BrowserPane& operator=(const BrowserPane&) = delete;

    void Navigate(const std::wstring& url);
    void Place(const RECT& place, bool visible);
    // The pane's window, or nullptr when there is none.
    HWND hwnd() const { return host_; }
    // True when `target` is the pane's window or lies inside it.
    bool Contains(HWND target) const;

private:
    struct Control;
    HWND host_ = nullptr;
    std::unique_ptr<Control> control_;
};

}  // namespace qw::win32
