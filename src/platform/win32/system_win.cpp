#include "platform/win32/system_win.h"

#include "platform/win32/handles.h"

namespace qw::win32 {

namespace {

// The extended record whose size field tells GetVersionExA to fill the product type
// and suite mask.
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "GetVersionExA's extended record is 156 bytes");

using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
using GetFirmwareTypeFn = BOOL(WINAPI*)(int*);  // FIRMWARE_TYPE*, Windows 8 and later
using GetFirmwareEnvironmentVariableAFn = DWORD(WINAPI*)(LPCSTR, LPCSTR, PVOID, DWORD);

constexpr int kFirmwareTypeBios = 1;
constexpr int kFirmwareTypeUefi = 2;

// KERNEL32.DLL is always loaded; the load is the fallback the lookup allows for.
class Kernel32 {
public:
    Kernel32() : module_(GetModuleHandleW(L"KERNEL32.DLL")) {
        if (!module_) {
            loaded_.reset(LoadLibraryW(L"KERNEL32.DLL"));
            module_ = loaded_.get();
        }
    }
    template <typename Fn>
    Fn Find(const char* name) const {
        return module_ ? ProcAddress<Fn>(module_, name) : nullptr;
    }

private:
    HMODULE module_;
    Library loaded_;
};

}  // namespace

std::optional<VersionRecord> Win32SystemInfo::Version() {
    OSVERSIONINFOEXA v{};
    v.dwOSVersionInfoSize = sizeof(v);
    if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v))) return std::nullopt;
    VersionRecord out;
    out.major = v.dwMajorVersion;
    out.minor = v.dwMinorVersion;
    out.build = v.dwBuildNumber;
    out.productType = v.wProductType;
    out.suiteMask = v.wSuiteMask;
    return out;
}

uint16_t Win32SystemInfo::ProcessorArchitecture() {
    SYSTEM_INFO si{};
    GetSystemInfo(&si);
    return si.wProcessorArchitecture;
}

int Win32SystemInfo::ServerR2Metric() { return GetSystemMetrics(SM_SERVERR2); }

uint32_t Win32SystemInfo::ThreadLocale() { return GetThreadLocale(); }

std::optional<bool> Win32SystemInfo::IsWow64Process() {
    const auto fn = Kernel32().Find<IsWow64ProcessFn>("IsWow64Process");
    if (!fn) return std::nullopt;
    BOOL wow64 = FALSE;
    fn(GetCurrentProcess(), &wow64);  // only the answer is looked at
    return wow64 != FALSE;
}

std::optional<uint16_t> Win32SystemInfo::NativeProcessorArchitecture() {
    const auto fn = Kernel32().Find<GetNativeSystemInfoFn>("GetNativeSystemInfo");
    if (!fn) return std::nullopt;
    SYSTEM_INFO si{};
    fn(&si);
    return si.wProcessorArchitecture;
}

Firmware Win32SystemInfo::BootFirmware() {
    const Kernel32 kernel32;
    if (const auto fn = kernel32.Find<GetFirmwareTypeFn>("GetFirmwareType")) {
        int type = 0;
        if (fn(&type)) {
            if (type == kFirmwareTypeBios) return Firmware::Bios;
            if (type == kFirmwareTypeUefi) return Firmware::Uefi;
        }
        return Firmware::Unknown;
    }
    // Before Windows 8: reading any firmware variable fails with ERROR_INVALID_FUNCTION
    // on a BIOS machine, and with another error (no such variable, no privilege) on UEFI.
    if (const auto fn = kernel32.Find<GetFirmwareEnvironmentVariableAFn>("GetFirmwareEnvironmentVariableA")) {
        if (fn("", "{00000000-0000-0000-0000-000000000000}", nullptr, 0) == 0 &&
            GetLastError() == ERROR_INVALID_FUNCTION)
            return Firmware::Bios;
        return Firmware::Uefi;
    }
    return Firmware::Unknown;
}

}  // namespace qw::win32

namespace qw::win32 {

FirmwareRead Win32SystemInfo::ReadFirmwareVariable(const std::string&, const std::string&) { return {}; }

bool Win32SystemInfo::WriteFirmwareVariable(const std::string&, const std::string&, const FirmwareVariable&) { return false; }

}  // namespace qw::win32
