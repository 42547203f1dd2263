#pragma once
// UTF-8, the boot side's text (the names ntfs-3g and vfat show, the runner's log).
// Portable: no OS headers.
#include <cstdint>
#include <string>
#include <string_view>

namespace qw::bootjob {

void AppendUtf8(std::string& out, std::uint32_t codePoint);

// The code point at s[i] and the length of its sequence; 0 when s[i] starts no well-formed
// one (overlong forms, surrogates and code points above U+10FFFF are not well-formed).
int DecodeUtf8At(std::string_view s, std::size_t i, std::uint32_t& codePoint);

bool IsUtf8(std::string_view s);

}  // namespace qw::bootjob
