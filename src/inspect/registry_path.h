#pragma once
// Reading registry values named by a key path such as
// "HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion".
#include <cstdint>
#include <optional>
#include <string>

#include "platform/api/registry.h"
#include "platform/api/system.h"

namespace qw {

struct ParsedRegPath {
    uint32_t root = 0;  // 0x80000000 + position in the root-name table, or 0
    std::string subKey;
    bool ok = false;
};

// Root names are matched ignoring case; there are no short forms such as HKLM.
ParsedRegPath ParseRegPath(const std::string& path);

// Reads one registry value by path. Keys are opened for reading only, in the
// 64-bit view on 64-bit Windows.
class RegistryReader {
public:
    RegistryReader(Registry& registry, SystemInfo& system) : registry_(registry), system_(system) {}

    // Raw data of a value of the expected type; nullopt on any failure.
    std::optional<std::string> ReadRegValue(const std::string& path, const std::string& valueName,
                                            uint32_t expectedType);
    // REG_SZ text cut at the first CR LF, then at the first NUL; empty on any failure.
    std::string ReadRegString(const std::string& path, const std::string& valueName);
    // REG_DWORD value; 0 on any failure.
    uint32_t ReadRegDword(const std::string& path, const std::string& valueName);

private:
    Registry& registry_;
    SystemInfo& system_;
};

}  // namespace qw
