#include "bootjob/cp936.h"

#include <cstdint>

#include "bootjob/cp936_table.h"
#include "bootjob/utf8.h"

namespace qw::bootjob {

namespace {

std::string Hex(unsigned char b) {
    static const char kDigits[] = "0123456789ABCDEF";
    return std::string("0x") + kDigits[b >> 4] + kDigits[b & 15];
}

std::optional<std::string> Refuse(std::string* why, const std::string& text) {
    if (why) *why = text;
    return std::nullopt;
}

int TrailIndex(unsigned char t) {
    if (t >= 0x40 && t <= 0x7E) return t - 0x40;
    if (t >= 0x80 && t <= 0xFE) return t - 0x80 + (0x7E - 0x40 + 1);
    return -1;
}

}  // namespace

std::optional<std::string> Cp936ToUtf8(std::string_view bytes, std::string* why) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            continue;
        }
        const std::string at = " at offset " + std::to_string(i);
        if (b == 0x80) {
            AppendUtf8(out, 0x20AC);
            continue;
        }
        if (b == 0xFF) return Refuse(why, "byte " + Hex(b) + at + " is no character of code page 936");
        if (i + 1 == bytes.size())
            return Refuse(why, "lead byte " + Hex(b) + at + " ends the text without its second byte");
        const auto t = static_cast<unsigned char>(bytes[i + 1]);
        const int trail = TrailIndex(t);
        if (trail < 0)
            return Refuse(why, "lead byte " + Hex(b) + at + " is followed by " + Hex(t) + ", which is no second byte");
        const std::uint16_t u = kCp936DoubleByte[(b - 0x81) * kCp936Trails + trail];
        if (u == 0) return Refuse(why, "the pair " + Hex(b) + " " + Hex(t) + at + " has no character");
        AppendUtf8(out, u);
        ++i;
    }
    return out;
}

}  // namespace qw::bootjob
