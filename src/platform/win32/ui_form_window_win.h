#pragma once
// The window of one form: borderless, at the form's client size, painted double-buffered
// from the form's controls. It hit-tests the transparent click areas for hover, clicks
// and dragging, runs the form's timers, and hosts the native children (edit boxes, browser
// panes). Every event goes to the form; no exception leaves the window procedure.
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/win32/handles.h"
#include "platform/win32/ui_browser_win.h"
#include "platform/win32/ui_skin_win.h"
#include "ui/form.h"

namespace qw::win32 {

class FormWindow {
public:
    FormWindow(HINSTANCE instance, ui::Form& form, Skin& skin);
    virtual ~FormWindow();
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    // Creates the window hidden, centred on the screen; false when that fails. An owned
    // window stays above its owner and has no task bar button of its own.
    bool Create(DWORD extendedStyle, HWND owner);
    HWND hwnd() const { return hwnd_; }
    ui::Form& form() { return form_; }

    // Runs a model event, shows what it changed and tells the program (afterEvent). Errors
    // are shown in a box, as the application's default error box would.
    void Dispatch(const std::function<void()>& event);
    // Paints what the form changed, and follows its timers and native children.
    void Sync();
    void CentreOn(HWND other);
    // Loads a page into a browser pane of the form, creating the pane on first use.
    void Navigate(const std::string& browser, const std::string& url);
    // True when `target` lies inside one of the form's panes whose context menu is removed.
    bool InsidePaneWithoutContextMenu(HWND target) const;

    // Runs after every event, so that all windows follow the model; Sync by default.
    void SetAfterEvent(std::function<void()> afterEvent) { afterEvent_ = std::move(afterEvent); }

protected:
    virtual LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    // The form allowed the close: the share window hides, the main window ends the program.
    virtual void Closed() { ShowWindow(hwnd_, SW_HIDE); }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Paint();
    void PaintControl(HDC dc, const ui::Control& c, const RECT& clip);
    std::string NameAt(POINT at) const;
    void MouseMove(POINT at);
    void MouseLeave();
    void ShowHint(const std::string& name);
    void ButtonDown(POINT at, UINT message);
    void DragTo();
    static POINT MessagePoint();
    void LeftButtonUp(POINT at);
    bool SetCursorForPoint();
    void SyncTimers();
    void SyncChildren();
    RECT ClientRect(const std::string& name) const;

    HINSTANCE instance_;
    ui::Form& form_;
    Skin& skin_;
    HWND hwnd_ = nullptr;
    GdiObject buffer_;
    MemoryDc bufferDc_;    // released before the bitmap selected into it
    std::string hot_;      // the control under the mouse
    std::string pressed_;  // the control the left button went down on
    bool trackingLeave_ = false;
    bool justShown_ = false;  // shown and not yet activated since
    UINT dragUp_ = 0;         // while dragging by the right or middle button: that button's up message
    POINT dragFrom_{};
    POINT dragWindowFrom_{};
    std::map<std::string, int> timers_;  // running timers and their intervals
    std::map<std::string, std::unique_ptr<BrowserPane>> panes_;
    std::map<std::string, HWND> edits_;
    HWND tooltip_ = nullptr;  // owned by the window, destroyed with it
    std::function<void()> afterEvent_;
};

}  // namespace qw::win32
