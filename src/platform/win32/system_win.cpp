#include "platform/win32/system_win.h"

#include "platform/win32/codec_win.h"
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

namespace {

// Windows 8 and later take and give the attributes; Vista and 7 have only the plain calls,
// which write non-volatile, boot-service and run-time variables.
using GetFirmwareEnvironmentVariableExWFn = DWORD(WINAPI*)(LPCWSTR, LPCWSTR, PVOID, DWORD, PDWORD);
using SetFirmwareEnvironmentVariableExWFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, PVOID, DWORD, DWORD);
using GetFirmwareEnvironmentVariableWFn = DWORD(WINAPI*)(LPCWSTR, LPCWSTR, PVOID, DWORD);
using SetFirmwareEnvironmentVariableWFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, PVOID, DWORD);

constexpr DWORD kPlainCallAttributes = 7;
// db and dbx grow with every update of the keys; no variable of ours comes near this.
constexpr DWORD kMaxVariableBytes = 1u << 20;

// The firmware calls need SE_SYSTEM_ENVIRONMENT_NAME ("SeSystemEnvironmentPrivilege") enabled in the process token, which an
// administrator holds but has disabled. Enabled once; a failure shows as the calls' own.
void EnableSystemEnvironmentPrivilege() {
    static const bool done = [] {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
        TOKEN_PRIVILEGES tp{};
        tp.PrivilegeCount = 1;
        tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        const bool ok = LookupPrivilegeValueW(nullptr, L"SeSystemEnvironmentPrivilege", &tp.Privileges[0].Luid) &&
                        AdjustTokenPrivileges(token, FALSE, &tp, sizeof tp, nullptr, nullptr) &&
                        GetLastError() == ERROR_SUCCESS;
        CloseHandle(token);
        return ok;
    }();
    (void)done;
}

// "{8be4df61-...}" as the calls take the vendor GUID.
std::wstring GuidArgument(const std::string& guid) { return Utf8ToWide("{" + guid + "}"); }

struct FirmwareCalls {
    GetFirmwareEnvironmentVariableExWFn getEx = nullptr;
    SetFirmwareEnvironmentVariableExWFn setEx = nullptr;
    GetFirmwareEnvironmentVariableWFn get = nullptr;
    SetFirmwareEnvironmentVariableWFn set = nullptr;
    FirmwareCalls() {
        const Kernel32 kernel32;
        getEx = kernel32.Find<GetFirmwareEnvironmentVariableExWFn>("GetFirmwareEnvironmentVariableExW");
        setEx = kernel32.Find<SetFirmwareEnvironmentVariableExWFn>("SetFirmwareEnvironmentVariableExW");
        get = kernel32.Find<GetFirmwareEnvironmentVariableWFn>("GetFirmwareEnvironmentVariableW");
        set = kernel32.Find<SetFirmwareEnvironmentVariableWFn>("SetFirmwareEnvironmentVariableW");
    }
};

}  // namespace

FirmwareRead Win32SystemInfo::ReadFirmwareVariable(const std::string& name, const std::string& guid) {
    FirmwareRead out;
    const FirmwareCalls calls;
    if (!calls.getEx && !calls.get) return out;
    EnableSystemEnvironmentPrivilege();
    const std::wstring wideName = Utf8ToWide(name), wideGuid = GuidArgument(guid);
    for (DWORD size = 4096; size <= kMaxVariableBytes; size *= 4) {
        std::string bytes(size, '\0');
        DWORD attributes = kPlainCallAttributes;
        const DWORD got = calls.getEx ? calls.getEx(wideName.c_str(), wideGuid.c_str(), bytes.data(), size, &attributes)
                                      : calls.get(wideName.c_str(), wideGuid.c_str(), bytes.data(), size);
        if (got > 0 && got <= size) {
            bytes.resize(got);
            out.state = FirmwareRead::State::Found;
            out.value = {attributes, bytes};
            return out;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_ENVVAR_NOT_FOUND) {
            out.state = FirmwareRead::State::Absent;
            return out;
        }
        if (error != ERROR_INSUFFICIENT_BUFFER) return out;
    }
    return out;
}

bool Win32SystemInfo::WriteFirmwareVariable(const std::string& name, const std::string& guid,
                                            const FirmwareVariable& value) {
    const FirmwareCalls calls;
    if (!calls.setEx && !calls.set) return false;
    if (!calls.setEx && value.attributes != kPlainCallAttributes && !value.bytes.empty()) return false;
    if (value.bytes.size() > kMaxVariableBytes) return false;
    EnableSystemEnvironmentPrivilege();
    const std::wstring wideName = Utf8ToWide(name), wideGuid = GuidArgument(guid);
    // Empty bytes delete the variable: a null buffer of size 0.
    std::string bytes = value.bytes;
    void* data = bytes.empty() ? nullptr : bytes.data();
    const DWORD size = static_cast<DWORD>(bytes.size());
    const BOOL ok = calls.setEx ? calls.setEx(wideName.c_str(), wideGuid.c_str(), data, size, value.attributes)
                                : calls.set(wideName.c_str(), wideGuid.c_str(), data, size);
    // Deleting a variable that is not there is what was asked.
    return ok || (bytes.empty() && GetLastError() == ERROR_ENVVAR_NOT_FOUND);
}

}  // namespace qw::win32
