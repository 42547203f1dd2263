#include "platform/win32/processes_win.h"

#include <windows.h>

// The interface's member names collide with the A/W macros of windows.h.
#undef SetCurrentDirectory

#include "platform/win32/codec_win.h"

namespace qw::win32 {

namespace {

class Win32Process : public Process {
public:
    explicit Win32Process(HANDLE process) : process_(process) {}
    ~Win32Process() override { CloseHandle(process_); }
    Win32Process(const Win32Process&) = delete;
    Win32Process& operator=(const Win32Process&) = delete;

    bool Wait(uint32_t milliseconds) override { return WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0; }

    uint32_t ExitCode() override {
        DWORD code = 0;
        return GetExitCodeProcess(process_, &code) ? code : 0;
    }

private:
    HANDLE process_;
};

// CreateProcessW may write into the command line, so it gets its own buffer. Handles are
// not inherited: the tools need none of ours.
bool Launch(const std::string& commandLine, int showMode, DWORD flags, PROCESS_INFORMATION& pi) {
    std::wstring buffer = Utf8ToWide(commandLine);
    buffer.push_back(L'\0');
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(showMode);
    pi = PROCESS_INFORMATION{};
    return CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi) != 0;
}

}  // namespace

std::unique_ptr<Process> Win32Processes::Start(const std::string& commandLine, int showMode) {
    PROCESS_INFORMATION pi;
    if (!Launch(commandLine, showMode, CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS, pi)) return nullptr;
    CloseHandle(pi.hThread);
    return std::make_unique<Win32Process>(pi.hProcess);
}

bool Win32Processes::Exec(const std::string& commandLine, int showMode) {
    // As WinExec: the program runs on its own and nobody waits for it.
    PROCESS_INFORMATION pi;
    if (!Launch(commandLine, showMode, 0, pi)) return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

bool Win32Processes::SetCurrentDirectory(const std::string& folder) {
    return SetCurrentDirectoryW(Utf8ToWide(folder).c_str()) != 0;
}

std::string Win32Processes::CurrentDirectory() {
    const DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return {};
    std::wstring dir(n, L'\0');
    const DWORD written = GetCurrentDirectoryW(n, dir.data());
    if (written == 0 || written >= n) return {};
    dir.resize(written);
    return WideToUtf8(dir);
}

void Win32Processes::PumpMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A quit request belongs to the main message loop; put it back for it.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void Win32Processes::WaitForMessages(uint32_t milliseconds) {
    // MWMO_INPUTAVAILABLE: messages already in the queue but not yet taken end the wait too.
    MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

}  // namespace qw::win32
