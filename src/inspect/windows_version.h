#pragma once
// Which Windows the program runs on: generation code, edition name, bitness.
// Each call asks the platform again; nothing is cached.
#include <string>

#include "platform/api/system.h"

namespace qw {

class RegistryReader;

constexpr uint16_t kArchAmd64 = 9;
constexpr uint16_t kArchIa64 = 6;
constexpr uint16_t kArchArm64 = 12;

// The reported major version (5: boot.ini family, 6: BCD family), 0 when the query fails.
int GetWindowsGeneration(SystemInfo& system);
// Edition name such as "WindowsXP", "Windows8.1", "Windows11" or "WinServer2022"; empty when unknown.
std::string GetWindowsEditionName(SystemInfo& system, RegistryReader& registry);
// True on 64-bit Windows (x64 or Itanium) seen from this 32-bit program.
bool Is64BitWindows(SystemInfo& system);
// "X64" or "X86".
std::string GetBitnessText(SystemInfo& system);

// What HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion says beside the version record, which
// Windows 8.1 and later give a program without a list of supported systems as 6.2.
struct RegistryVersion {
    std::string currentVersion;  // CurrentVersion: "6.3" on 8.1, and still on 10 and 11
    uint32_t majorNumber = 0;    // CurrentMajorVersionNumber: 10 on Windows 10 and 11; 0 when absent
    uint32_t build = 0;          // CurrentBuildNumber; 0 when absent or no number
};

// The edition table itself, for a given version record.
std::string EditionNameFor(const VersionRecord& v, uint16_t processorArchitecture, int serverR2,
                           const RegistryVersion& registry);

}  // namespace qw
