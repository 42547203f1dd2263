#pragma once
// Version and processor facts the system reports to a 32-bit program.
#include <cstdint>
#include <optional>

namespace qw {

// The extended version record as GetVersionExA fills it (156-byte form).
struct VersionRecord {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint8_t productType = 0;  // 1 = workstation
    uint16_t suiteMask = 0;
};

enum class Firmware { Bios, Uefi, Unknown };

class SystemInfo {
public:
    virtual ~SystemInfo() = default;
    // nullopt when the version query fails.
    virtual std::optional<VersionRecord> Version() = 0;
    // GetSystemInfo as seen by this 32-bit process.
    virtual uint16_t ProcessorArchitecture() = 0;
    // GetSystemMetrics(SM_SERVERR2).
    virtual int ServerR2Metric() = 0;
    // IsWow64Process on this process; nullopt when the entry point is missing.
    virtual std::optional<bool> IsWow64Process() = 0;
    // GetNativeSystemInfo's architecture; nullopt when the entry point is missing.
    virtual std::optional<uint16_t> NativeProcessorArchitecture() = 0;
    // Boot firmware of this PC.
    virtual Firmware BootFirmware() = 0;
    // GetThreadLocale as the process reads it at start-up; 0 when the call gives none.
    virtual uint32_t ThreadLocale() = 0;
};

}  // namespace qw
