#include "platform/win32/stand_in_mode_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace qw::win32 {

bool HasStandInTestSwitch(const std::wstring& commandLine) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(commandLine.c_str(), &argc);
    if (!argv) return false;
    bool found = false;
    for (int i = 1; i < argc && !found; ++i) found = lstrcmpiW(argv[i], kStandInTestSwitch) == 0;
    LocalFree(argv);
    return found;
}

bool RunningUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool StandInTestModeAllowed() { return HasStandInTestSwitch(GetCommandLineW()) && RunningUnderWine(); }

bool TestSwitchesAllowed(bool carriesStandIns) { return carriesStandIns && RunningUnderWine(); }

}  // namespace qw::win32
