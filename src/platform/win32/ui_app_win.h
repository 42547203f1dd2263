#pragma once
// The program's run: the single-instance guard, start-up, the windows TForm1 and TForm3
// with the tray icon, and the message loop until the main window closes.
#include <windows.h>

namespace qw::win32 {

// Returns the process exit code.
int RunProgram(HINSTANCE instance, int showCommand);

}  // namespace qw::win32
