// qingwei.exe: start-up, then the main window until it closes (ui_app_win.cpp).
// The platform headers come before windows.h, whose A/W macros would rename the
// interfaces' members.
#include "platform/win32/win32_platform.h"

#include <windows.h>

#include <exception>

#include "app/run_state.h"
#include "platform/win32/codec_win.h"
#include "platform/win32/ui_app_win.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    // An error no handler caught ends the program with a box naming it, as the
    // application's default error box would.
    try {
        return qw::win32::RunProgram(instance, showCommand);
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, qw::win32::Utf8ToWide(e.what()).c_str(), qw::win32::Utf8ToWide(qw::kProductTitle).c_str(),
                    MB_ICONERROR | MB_OK);
    } catch (...) {
        MessageBoxW(nullptr, L"未知错误", qw::win32::Utf8ToWide(qw::kProductTitle).c_str(), MB_ICONERROR | MB_OK);
    }
    return 1;
}
