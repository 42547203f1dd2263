#pragma once
// The program's run: the single-instance guard, start-up, the windows TForm1 and TForm3
// with the tray icon, and the message loop until the main window closes.
// Without windows.h, so that it may come before the platform headers.
struct HINSTANCE__;

namespace qw::win32 {

// Returns the process exit code.
int RunProgram(HINSTANCE__* instance, int showCommand);

}  // namespace qw::win32
