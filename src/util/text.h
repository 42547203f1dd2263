#pragma once
// Small text helpers for Windows-style names (ASCII case rules, as the system uses for
// root key names, drive letters and file extensions).
#include <optional>
#include <string>

namespace qw {

char ToUpperAscii(char c);
std::string ToUpperAscii(std::string s);
std::string ToLowerAscii(std::string s);
bool EqualsIgnoreAsciiCase(const std::string& a, const std::string& b);
// The folder part of a Windows path, with its trailing backslash ("C:\A\b.exe" -> "C:\A\").
std::string FolderPartWithSlash(const std::string& path);
// The extension from the last '.', dot included; empty when there is none.
std::string ExtensionOf(const std::string& path);
// Bytes as lower-case hex, two digits each; and back, nullopt for anything else (an odd
// length, a digit that is none or upper case).
std::string HexOf(const std::string& bytes);
std::optional<std::string> BytesOfHex(const std::string& text);

}  // namespace qw
