#pragma once
// The file format of Linux's efivarfs: a variable is the file "<Name>-<vendor GUID>", whose
// bytes are the variable's 4 attribute bytes (little-endian) followed by its data; a write
// gives both in one piece. Portable: works on names and bytes.
#include <optional>
#include <string>

#include "boottime/machine.h"

namespace qw::boottime {

// "BootNext-8be4df61-93ca-11d2-aa0d-00e098032b8c"; empty when the name is empty or holds
// '/', or the GUID is no GUID text (upper-case hex is taken and written lower-case).
std::string EfivarfsFileName(const std::string& name, const std::string& guid);
// The variable's name when `fileName` is a variable of `guid`; nullopt otherwise.
std::optional<std::string> EfivarfsVariableName(const std::string& fileName, const std::string& guid);
// What one write() hands efivarfs: the attributes, then the bytes.
std::string EfivarfsWriteBytes(const EfiVariable& value);
// A file's bytes as read; nullopt when shorter than the attributes.
std::optional<EfiVariable> ParseEfivarfsFile(const std::string& fileBytes);

}  // namespace qw::boottime
