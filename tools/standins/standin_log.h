#pragma once
// What the Windows stand-in tools share: their command line in UTF-8, and the log of the
// command lines they were run with, %TEMP%\qw-standin-tools.log, one line per run.
#include <windows.h>

#include <string>

namespace qw::standin {

inline std::string ToUtf8(const wchar_t* wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

// The folder named by TEMP, as the program that runs the tools uses it, with a backslash.
inline std::wstring TempFolder() {
    wchar_t buffer[MAX_PATH + 1];
    DWORD n = GetEnvironmentVariableW(L"TEMP", buffer, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) return L".\\";
    std::wstring folder(buffer, n);
    if (folder.back() != L'\\') folder += L'\\';
    return folder;
}

// Appends "<tool>: <command line>" and CR LF; appending keeps lines of tools that run one
// after another in their order. False when the log cannot be written.
inline bool LogCommandLine(const char* tool) {
    const std::string line = std::string(tool) + ": " + ToUtf8(GetCommandLineW()) + "\r\n";
    const std::wstring path = TempFolder() + L"qw-standin-tools.log";
    HANDLE h = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok =
        ::WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
    CloseHandle(h);
    return ok;
}

}  // namespace qw::standin
