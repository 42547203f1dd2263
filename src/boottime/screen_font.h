#pragma once
// The boot-time screen's glyphs: rendered at build time from a font Debian packages (the
// console has no Chinese glyphs), one file per size in the RAM disk. Portable: no OS headers.
//
// File: "QWGLYPH1", u16 line height, u16 baseline, u32 count, then per glyph u32 code point,
// u16 width, u16 height (the line height), u16 advance, and width*height coverage bytes
// (0 = none, 255 = full), rows top down. Little-endian.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qw::boottime {

struct Glyph {
    uint16_t width = 0, height = 0, advance = 0;
    std::vector<uint8_t> coverage;
};

class ScreenFont {
public:
    // nullopt for bytes that are no such file (truncated, a glyph's size past the end, ...).
    static std::optional<ScreenFont> Parse(const std::string& bytes);
    uint16_t LineHeight() const { return lineHeight_; }
    // The glyph of a code point; the replacement box for one the file lacks.
    const Glyph& Of(uint32_t codePoint) const;
    bool Has(uint32_t codePoint) const { return glyphs_.count(codePoint) != 0; }
    // The width a UTF-8 text takes.
    int Width(const std::string& utf8) const;

private:
    uint16_t lineHeight_ = 0;
    std::map<uint32_t, Glyph> glyphs_;
    Glyph box_;
};

// The code points of a UTF-8 text; bytes that are no UTF-8 read as U+FFFD.
std::vector<uint32_t> CodePoints(const std::string& utf8);

}  // namespace qw::boottime
