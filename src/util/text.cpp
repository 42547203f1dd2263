#include "util/text.h"

namespace qw {

char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ToUpperAscii(std::string s) {
    for (char& c : s) c = ToUpperAscii(c);
    return s;
}

std::string ToLowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool EqualsIgnoreAsciiCase(const std::string& a, const std::string& b) {
    return ToUpperAscii(a) == ToUpperAscii(b);
}

std::string FolderPartWithSlash(const std::string& path) {
    const auto cut = path.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string ExtensionOf(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos) return "";
    if (const auto sep = path.find_last_of("\\:"); sep != std::string::npos && sep > dot) return "";
    return path.substr(dot);
}

}  // namespace qw
