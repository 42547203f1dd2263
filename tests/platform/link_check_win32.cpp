// qw_linkcheck.exe LINK OUTPUT: reads a shell link with the Win32 platform and writes its
// target and working folder as name=value lines (UTF-8), for the end-to-end test.
#include <windows.h>
#include <shellapi.h>

#include <memory>
#include <string>

#include "platform/win32/codec_win.h"
#include "platform/win32/handles.h"
#include "platform/win32/shell_win.h"

int main() {
    // The names may hold Chinese, so they come from the UTF-16 command line.
    int argc = 0;
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &argc),
                                                             &LocalFree);
    if (!argv || argc != 3) return 2;
    const std::string link = qw::win32::WideToUtf8(argv.get()[1]);
    const std::wstring output = argv.get()[2];

    qw::win32::Win32Shell shell;
    const auto read = shell.LoadShellLink(link);
    if (!read) return 1;
    const std::string text = "target=" + read->target + "\nworkingFolder=" + read->workingFolder +
                             "\narguments=" + read->arguments + "\ndescription=" + read->description + "\n";
    const qw::win32::FileHandle out(
        CreateFileW(output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!out || !WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return 1;
    return written == text.size() ? 0 : 1;
}
