#pragma once
// Version, processor and firmware facts as the system reports them to this 32-bit program.
#include "platform/api/system.h"

namespace qw::win32 {

class Win32SystemInfo : public SystemInfo {
public:
    std::optional<VersionRecord> Version() override;
    uint16_t ProcessorArchitecture() override;
    int ServerR2Metric() override;
    std::optional<bool> IsWow64Process() override;
    std::optional<uint16_t> NativeProcessorArchitecture() override;
    Firmware BootFirmware() override;
    uint32_t ThreadLocale() override;
    FirmwareRead ReadFirmwareVariable(const std::string& name, const std::string& guid) override;
    bool WriteFirmwareVariable(const std::string& name, const std::string& guid, const FirmwareVariable& value) override;
};

}  // namespace qw::win32
