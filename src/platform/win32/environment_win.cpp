#include "platform/win32/environment_win.h"

#include <windows.h>

#include "platform/win32/codec_win.h"

namespace qw::win32 {

std::optional<std::string> Win32Environment::Get(const std::string& name) {
    const std::wstring wideName = Utf8ToWide(name);
    std::wstring value(64, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        // n counts the terminator only when the buffer was too small; the value may
        // also grow between two calls, hence the loop.
        if (n < value.size()) {
            value.resize(n);
            return WideToUtf8(value);
        }
        value.assign(n, L'\0');
    }
}

}  // namespace qw::win32
