#include "bootjob/utf8.h"

namespace qw::bootjob {

void AppendUtf8(std::string& out, std::uint32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

int DecodeUtf8At(std::string_view s, std::size_t i, std::uint32_t& u) {
    const auto b = static_cast<unsigned char>(s[i]);
    int n = 0;
    std::uint32_t least = 0;
    if (b < 0x80) {
        u = b;
        return 1;
    }
    if ((b & 0xE0) == 0xC0)
        n = 2, u = b & 0x1F, least = 0x80;
    else if ((b & 0xF0) == 0xE0)
        n = 3, u = b & 0x0F, least = 0x800;
    else if ((b & 0xF8) == 0xF0)
        n = 4, u = b & 0x07, least = 0x10000;
    else
        return 0;
    if (i + n > s.size()) return 0;
    for (int k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        u = (u << 6) | (c & 0x3F);
    }
    if (u < least || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
    return n;
}

bool IsUtf8(std::string_view s) {
    std::uint32_t u = 0;
    for (std::size_t i = 0; i < s.size();) {
        const int n = DecodeUtf8At(s, i, u);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace qw::bootjob
