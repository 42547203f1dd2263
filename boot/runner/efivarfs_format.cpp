#include "efivarfs_format.h"

#include <cstdint>

#include "bootjob/disk_identity.h"

namespace qw::boottime {

namespace {

std::string Lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

std::string EfivarfsFileName(const std::string& name, const std::string& guid) {
    const std::string g = Lower(guid);
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
        !bootjob::IsGuidText(g))
        return "";
    return name + "-" + g;
}

std::optional<std::string> EfivarfsVariableName(const std::string& fileName, const std::string& guid) {
    const std::string g = Lower(guid);
    if (!bootjob::IsGuidText(g) || fileName.size() < g.size() + 2) return std::nullopt;
    const size_t dash = fileName.size() - g.size() - 1;
    if (fileName[dash] != '-' || Lower(fileName.substr(dash + 1)) != g) return std::nullopt;
    return fileName.substr(0, dash);
}

std::string EfivarfsWriteBytes(const EfiVariable& value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value.attributes >> (8 * i) & 0xFF);
    return out + value.bytes;
}

std::optional<EfiVariable> ParseEfivarfsFile(const std::string& fileBytes) {
    if (fileBytes.size() < 4) return std::nullopt;
    EfiVariable v;
    for (int i = 3; i >= 0; --i) v.attributes = v.attributes << 8 | static_cast<uint8_t>(fileBytes[i]);
    v.bytes = fileBytes.substr(4);
    return v;
}

}  // namespace qw::boottime
