#pragma once
// Which Windows the program runs on: generation code, edition name, bitness.
// Each call asks the platform again; nothing is cached.
#include <string>

#include "platform/api/system.h"

namespace qw {

class RegistryReader;

constexpr uint16_t kArchAmd64 = 9;
constexpr uint16_t kArchIa64 = 6;

// The reported major version (5: boot.ini family, 6: BCD family), 0 when the query fails.
int GetWindowsGeneration(SystemInfo& system);
// Edition name such as "WindowsXP" or "Windows8.1"; empty when unknown.
std::string GetWindowsEditionName(SystemInfo& system, RegistryReader& registry);
// True on 64-bit Windows (x64 or Itanium) seen from this 32-bit program.
bool Is64BitWindows(SystemInfo& system);
// "X64" or "X86".
std::string GetBitnessText(SystemInfo& system);

// The edition table itself, for a given version record.
std::string EditionNameFor(const VersionRecord& v, uint16_t processorArchitecture, int serverR2,
                           const std::string& registryVersionText);

}  // namespace qw
