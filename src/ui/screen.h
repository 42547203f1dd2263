#pragma once
// What a form asks of the windowing system. The Win32 renderer carries these out on screen;
// tests record them.
#include <string>

namespace qw::ui {

class Form;

class Screen {
public:
    virtual ~Screen() = default;
    // A request to close the form's window; the form's CloseQuery decides whether it closes.
    virtual void Close(Form& form) = 0;
    // Shown as a normal, non-modal window in front and activated.
    virtual void Show(Form& form) = 0;
    virtual void Hide(Form& form) = 0;
    // Minimised, then hidden with its task bar button: only the tray icon remains.
    virtual void MinimizeToTray(Form& form) = 0;
    // Restored from the tray: normal size, visible, in front.
    virtual void RestoreFromTray(Form& form) = 0;
    // The program's window shown on top (the install page and the single-instance guard).
    virtual void ShowApplication(Form& form) = 0;
    // The program brought to the foreground.
    virtual void ForegroundApplication() = 0;
    // The browser pane loads `url`.
    virtual void Navigate(Form& form, const std::string& browser, const std::string& url) = 0;
    // Paints what changed now, before a long operation on the window's thread.
    virtual void Refresh(Form& form) = 0;
    // Shows the form as a modal dialog centred on the main window; returns when it has been
    // closed (hidden).
    virtual void ShowModal(Form& form) = 0;
};

}  // namespace qw::ui
