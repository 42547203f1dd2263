#include "inspect/windows_version.h"

#include "inspect/registry_path.h"

namespace qw {

namespace {

constexpr uint8_t kWorkstation = 1;
constexpr uint16_t kSuiteHomeServer = 0x8000;
const char* const kCurrentVersionKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

std::string TableName(const VersionRecord& v, uint16_t arch, int serverR2) {
    const bool ws = v.productType == kWorkstation;
    switch (v.major) {
        case 4:
            if (v.minor == 0) return "Windows95";
            if (v.minor == 1) return "Windows98";
            if (v.minor == 9) return "WindowsMe";
            return "";
        case 5:
            if (v.minor == 0) return ws ? "Windows2000" : "WinServer2000";
            if (v.minor == 1) return "WindowsXP";
            if (v.minor == 2) {
                if (ws && arch == kArchAmd64) return "WindowsXp64";
                return serverR2 != 0 ? "WinServer2003R2" : "WinServer2003";
            }
            return "";
        case 6:
            if (v.minor == 0) return ws ? "WinVista" : "WinServer2008";
            if (v.minor == 1) return ws ? "Windows7" : "WinServer2008R2";
            if (v.minor == 2) return ws ? "Windows8" : "WinServer2012";
            if (v.minor == 3) return ws ? "Windows8Blue" : "WinServer8Blue";
            return "";
        default:
            return "";
    }
}

// Windows 10 and 11 share major version 10; the build tells them apart, and the servers by
// their long-term releases (a semi-annual server release is named after the one before it).
std::string TenFamilyName(bool workstation, uint32_t build) {
    if (workstation) return build >= 22000 ? "Windows11" : "Windows10";
    if (build >= 26100) return "WinServer2025";
    if (build >= 20348) return "WinServer2022";
    if (build >= 17763) return "WinServer2019";
    return "WinServer2016";
}

uint32_t BuildNumberOf(const std::string& text) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    return static_cast<uint32_t>(std::stoul(text));
}

}  // namespace

int GetWindowsGeneration(SystemInfo& system) {
    const auto v = system.Version();
    return v ? static_cast<int>(v->major) : 0;
}

std::string EditionNameFor(const VersionRecord& v, uint16_t arch, int serverR2, const RegistryVersion& registry) {
    std::string name = TableName(v, arch, serverR2);
    if (v.major == 5 && v.minor == 2 && v.suiteMask == kSuiteHomeServer) name = "WinHomeServer";
    // Windows 8.1 and later report 6.2 to a program without a compatibility list.
    if (v.major == 6 && v.minor == 2 && registry.currentVersion == "6.3") {
        name = "Windows8.1";
        if (registry.majorNumber == 10) name = TenFamilyName(v.productType == kWorkstation, registry.build);
    }
    return name;
}

std::string GetWindowsEditionName(SystemInfo& system, RegistryReader& registry) {
    const auto v = system.Version();
    if (!v) return "";
    RegistryVersion r;
    if (v->major == 6 && v->minor == 2) {
        r.currentVersion = registry.ReadRegString(kCurrentVersionKey, "CurrentVersion");
        r.majorNumber = registry.ReadRegDword(kCurrentVersionKey, "CurrentMajorVersionNumber");
        r.build = BuildNumberOf(registry.ReadRegString(kCurrentVersionKey, "CurrentBuildNumber"));
    }
    return EditionNameFor(*v, system.ProcessorArchitecture(), system.ServerR2Metric(), r);
}

bool Is64BitWindows(SystemInfo& system) {
    const auto wow = system.IsWow64Process();
    if (!wow || !*wow) return false;
    const auto native = system.NativeProcessorArchitecture();
    if (!native) return false;
    return *native == kArchAmd64 || *native == kArchIa64;
}

std::string GetBitnessText(SystemInfo& system) { return Is64BitWindows(system) ? "X64" : "X86"; }

}  // namespace qw
