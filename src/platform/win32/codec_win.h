#pragma once
// Code page 936 and UTF-16 conversion on Windows, whatever the system's own code page.
#include <optional>
#include <string>

#include "platform/api/codec.h"

namespace qw::win32 {

constexpr unsigned kCodePageGbk = 936;

// UTF-8 <-> UTF-16 for the W functions; invalid UTF-8 becomes U+FFFD.
std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);

// nullopt when a character has no form in the code page (no best-fit substitutes) or
// the input is not valid in its encoding.
std::optional<std::string> WideToCodePage(const std::wstring& wide, unsigned codePage);
std::optional<std::wstring> CodePageToWide(const std::string& bytes, unsigned codePage);

class Win32Codec : public TextCodec {
public:
    std::optional<std::string> Utf8ToCp936(const std::string& utf8) override;
    std::optional<std::string> Cp936ToUtf8(const std::string& cp936) override;
};

}  // namespace qw::win32
