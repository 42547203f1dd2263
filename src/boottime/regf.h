#pragma once
// A small read-only reader of Windows registry hive files ("regf"), enough to read the
// values of one key. Every offset is checked against the file: a damaged or hostile hive
// gives nullopt, never a read outside the bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qw::boottime {

struct RegValue {
    std::string name;  // as stored: UTF-16 names are turned to UTF-8
    uint32_t type = 0;
    std::string data;
};

// The values of the key at `path` ("MountedDevices", "ControlSet001\\Control"), names
// compared ignoring ASCII case; nullopt when the hive is damaged or the key is missing.
std::optional<std::vector<RegValue>> ReadHiveKeyValues(const std::string& hive, const std::string& path);

}  // namespace qw::boottime
