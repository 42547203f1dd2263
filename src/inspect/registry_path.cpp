#include "inspect/registry_path.h"

#include <array>

#include "inspect/windows_version.h"
#include "util/text.h"

namespace qw {

namespace {

constexpr std::array<const char*, 7> kRootKeyNames = {
    "HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE", "HKEY_USERS",
    "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA",
};

}  // namespace

ParsedRegPath ParseRegPath(const std::string& path) {
    std::string p = path;
    if (!p.empty() && p.back() == '\\') p.pop_back();
    ParsedRegPath out;
    std::string rootName = p;
    const auto slash = p.find('\\');
    if (slash != std::string::npos) {
        rootName = p.substr(0, slash);
        out.subKey = p.substr(slash + 1);
    }
    for (size_t i = 0; i < kRootKeyNames.size(); ++i) {
        if (EqualsIgnoreAsciiCase(rootName, kRootKeyNames[i])) {
            out.root = 0x80000000u + static_cast<uint32_t>(i);
            out.ok = true;
            return out;
        }
    }
    out.subKey.clear();
    return out;
}

std::optional<std::string> RegistryReader::ReadRegValue(const std::string& path,
                                                        const std::string& valueName,
                                                        uint32_t expectedType) {
    const ParsedRegPath parsed = ParseRegPath(path);
    if (!parsed.ok) return std::nullopt;
    const auto value = registry_.Query(parsed.root, parsed.subKey, valueName, Is64BitWindows(system_));
    if (!value || value->type != expectedType) return std::nullopt;
    return value->data;
}

std::string RegistryReader::ReadRegString(const std::string& path, const std::string& valueName) {
    std::string text = ReadRegValue(path, valueName, kRegSz).value_or(std::string());
    if (const auto crlf = text.find("\r\n"); crlf != std::string::npos) text.resize(crlf);
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

uint32_t RegistryReader::ReadRegDword(const std::string& path, const std::string& valueName) {
    const auto data = ReadRegValue(path, valueName, kRegDword);
    if (!data || data->size() < 4) return 0;
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>((*data)[i])); };
    return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

}  // namespace qw
