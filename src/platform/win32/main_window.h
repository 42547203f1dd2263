#pragma once
// The main window: borderless, 800 x 550, centred, dragged by its background. For now it
// shows the title, the version label and a close button; the skinned pages grow here.
#include <windows.h>

#include <string>

#include "platform/win32/handles.h"

namespace qw::win32 {

struct MainWindowTexts {
    std::wstring title;         // window and task bar title
    std::wstring versionLabel;  // Label10: "程序版本：..."
};

class MainWindow {
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 550;

    MainWindow(HINSTANCE instance, MainWindowTexts texts);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Creates the window centred on the screen and shows it; false when creation fails.
    bool Show(int showCommand);
    HWND hwnd() const { return hwnd_; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    void OnPaint();
    void Paint(HDC dc) const;
    void OnMouseMove(POINT at);
    void OnMouseLeave();
    void OnLeftButtonDown(POINT at);
    void OnLeftButtonUp(POINT at);
    void SetCloseHot(bool hot);

    HINSTANCE instance_;
    MainWindowTexts texts_;
    HWND hwnd_ = nullptr;
    GdiObject titleFont_;
    GdiObject labelFont_;
    bool closeHot_ = false;
    bool closePressed_ = false;
    bool trackingLeave_ = false;
};

// Runs the message loop until the main window has gone; returns the exit code.
int RunMessageLoop();

}  // namespace qw::win32
