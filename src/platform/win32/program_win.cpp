#include "platform/win32/program_win.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

#include "platform/win32/codec_win.h"

namespace qw::win32 {

std::wstring ProgramPathWide() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A result that fills the buffer may have been cut short.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string Win32Program::FilePath() { return WideToUtf8(ProgramPathWide()); }

std::optional<FileVersionWords> Win32Program::FileVersion() {
    const std::wstring path = ProgramPathWide();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return std::nullopt;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;
    void* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", &fixed, &length) || !fixed || length < sizeof(VS_FIXEDFILEINFO))
        return std::nullopt;
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    return FileVersionWords{info->dwFileVersionMS, info->dwFileVersionLS};
}

std::vector<std::string> Win32Program::Arguments() {
    std::vector<std::string> out;
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!argv) return out;
    for (int i = 1; i < count; ++i) out.push_back(WideToUtf8(argv[i]));
    LocalFree(argv);
    return out;
}

}  // namespace qw::win32
