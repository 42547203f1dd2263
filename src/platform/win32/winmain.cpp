// qingwei.exe: start-up, then the main window until it closes.
// The platform headers come before windows.h, whose A/W macros would rename the
// interfaces' members.
#include "platform/win32/win32_platform.h"

#include <windows.h>

#include <exception>

#include "app/run_state.h"
#include "app/startup.h"
#include "build_config.h"
#include "platform/win32/codec_win.h"
#include "platform/win32/main_window.h"
#include "platform/win32/state_report.h"

namespace {

int Run(HINSTANCE instance, int showCommand) {
    qw::win32::Win32Platform win;
    qw::Platform& platform = win.platform();
    qw::RunState state;
    const qw::StartupResult started = qw::RunStartup(platform, state, qw::build::kServerBase);
    if (const auto stateFile = platform.env.Get(qw::win32::kStateFileVariable))
        (void)qw::win32::WriteStateReport(*stateFile, qw::win32::FormatStateReport(state, started));

    // started.statsUrl is meant for a hidden browser pane; the window hosts none yet, so
    // the statistics page is not loaded.
    qw::win32::MainWindow window(instance, {qw::win32::Utf8ToWide(qw::kProductTitle),
                                            qw::win32::Utf8ToWide(started.versionLabel)});
    if (!window.Show(showCommand)) return 1;
    win.shell().SetOwnerWindow(window.hwnd());
    return qw::win32::RunMessageLoop();
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    // An error no handler caught ends the program with a box naming it, as the
    // application's default error box would.
    try {
        return Run(instance, showCommand);
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, qw::win32::Utf8ToWide(e.what()).c_str(), qw::win32::Utf8ToWide(qw::kProductTitle).c_str(),
                    MB_ICONERROR | MB_OK);
    } catch (...) {
        MessageBoxW(nullptr, L"未知错误", qw::win32::Utf8ToWide(qw::kProductTitle).c_str(), MB_ICONERROR | MB_OK);
    }
    return 1;
}
