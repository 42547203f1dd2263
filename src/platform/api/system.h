#pragma once
// Version and processor facts the system reports to a 32-bit program.
#include <cstdint>
#include <optional>
#include <string>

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

// One UEFI firmware variable: its attributes and its bytes.
struct FirmwareVariable {
    uint32_t attributes = 0;
    std::string bytes;
};

// A read of a firmware variable: found, absent, or failed (no UEFI, no privilege, an error).
struct FirmwareRead {
    enum class State { Found, Absent, Failed } state = State::Failed;
    FirmwareVariable value;
    bool found() const { return state == State::Found; }
};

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
    // UEFI firmware variables by name and vendor GUID (GUID text, bootjob/disk_identity.h);
    // on Windows with the system-environment privilege, which an administrator can enable.
    virtual FirmwareRead ReadFirmwareVariable(const std::string& name, const std::string& guid) = 0;
    // Writes the variable; empty bytes delete it. False when the firmware or the system refuses.
    virtual bool WriteFirmwareVariable(const std::string& name, const std::string& guid, const FirmwareVariable& value) = 0;
};

}  // namespace qw
