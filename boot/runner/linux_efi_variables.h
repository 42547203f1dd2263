#pragma once
// UEFI firmware variables through efivarfs, which /init mounts on a UEFI start.
#include <optional>
#include <string>
#include <vector>

#include "boottime/machine.h"

namespace qw::boottime {

inline constexpr const char* kEfivarsFolder = "/sys/firmware/efi/efivars";

// Whether efivarfs is mounted there.
bool LinuxHasEfiVariables();
std::optional<EfiVariable> LinuxReadEfiVariable(const std::string& name, const std::string& guid, std::string& why);
// Empty bytes delete the variable (absent already counts as done).
bool LinuxWriteEfiVariable(const std::string& name, const std::string& guid, const EfiVariable& value, std::string& why);
std::vector<std::string> LinuxEfiVariableNames(const std::string& guid);

}  // namespace qw::boottime
