#include "bootjob/name_case.h"

#include <cstdint>

#include "bootjob/utf8.h"

namespace qw::bootjob {

namespace {

// Unicode's simple upper case of the letters listed in the header. Left alone: the Latin
// alpha and script g of the pinyin rows (U+0251, U+0261), whose capitals came to Unicode
// after the upper-case tables Windows writes on its volumes.
std::uint32_t Upper(std::uint32_t u) {
    const auto odd = [u] { return (u & 1) != 0; };
    if (u >= 'a' && u <= 'z') return u - 0x20;
    if (u < 0xE0) return u;
    if (u <= 0xFE) return u == 0xF7 ? u : u - 0x20;
    if (u == 0xFF) return 0x178;
    if ((u >= 0x100 && u <= 0x12F) || (u >= 0x132 && u <= 0x137) || (u >= 0x14A && u <= 0x177))
        return odd() ? u - 1 : u;
    if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E) || (u >= 0x1CD && u <= 0x1DC))
        return odd() ? u : u - 1;
    if (u == 0x1F9) return 0x1F8;
    if ((u >= 0x3B1 && u <= 0x3C1) || (u >= 0x3C3 && u <= 0x3C9)) return u - 0x20;
    if (u == 0x3C2) return 0x3A3;  // final sigma
    if (u >= 0x430 && u <= 0x44F) return u - 0x20;
    if (u >= 0x450 && u <= 0x45F) return u - 0x50;
    if (u >= 0x2170 && u <= 0x217F) return u - 0x10;
    if (u >= 0xFF41 && u <= 0xFF5A) return u - 0x20;
    return u;
}

}  // namespace

std::string UpperName(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::uint32_t u = 0;
        const int n = DecodeUtf8At(utf8, i, u);
        if (n == 0) {  // not UTF-8: the byte stays as it is
            out += utf8[i++];
            continue;
        }
        AppendUtf8(out, Upper(u));
        i += n;
    }
    return out;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) { return a == b || UpperName(a) == UpperName(b); }

}  // namespace qw::bootjob
