#include "boottime/screen_font.h"

#include "bootjob/utf8.h"

namespace qw::boottime {

namespace {

uint32_t Get(const std::string& s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

}  // namespace

std::vector<uint32_t> CodePoints(const std::string& utf8) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < utf8.size();) {
        uint32_t cp = 0;
        const int n = bootjob::DecodeUtf8At(utf8, i, cp);
        if (n == 0) {
            out.push_back(0xFFFD);
            ++i;
        } else {
            out.push_back(cp);
            i += static_cast<size_t>(n);
        }
    }
    return out;
}

std::optional<ScreenFont> ScreenFont::Parse(const std::string& s) {
    if (s.size() < 16 || s.compare(0, 8, "QWGLYPH1") != 0) return std::nullopt;
    ScreenFont f;
    f.lineHeight_ = static_cast<uint16_t>(Get(s, 8, 2));
    const uint32_t count = Get(s, 12, 4);
    if (f.lineHeight_ == 0 || f.lineHeight_ > 512 || count > 100000) return std::nullopt;
    size_t at = 16;
    for (uint32_t i = 0; i < count; ++i) {
        if (at + 10 > s.size()) return std::nullopt;
        const uint32_t cp = Get(s, at, 4);
        Glyph g;
        g.width = static_cast<uint16_t>(Get(s, at + 4, 2));
        g.height = static_cast<uint16_t>(Get(s, at + 6, 2));
        g.advance = static_cast<uint16_t>(Get(s, at + 8, 2));
        at += 10;
        const size_t bytes = static_cast<size_t>(g.width) * g.height;
        if (g.height != f.lineHeight_ || g.width > 1024 || at + bytes > s.size()) return std::nullopt;
        g.coverage.assign(s.begin() + static_cast<std::ptrdiff_t>(at), s.begin() + static_cast<std::ptrdiff_t>(at + bytes));
        at += bytes;
        f.glyphs_[cp] = std::move(g);
    }
    if (at != s.size()) return std::nullopt;
    // A hollow box for what the build did not render: visible, and plainly not a letter.
    const uint16_t w = static_cast<uint16_t>(f.lineHeight_ / 2);
    f.box_.width = w;
    f.box_.height = f.lineHeight_;
    f.box_.advance = static_cast<uint16_t>(w + 2);
    f.box_.coverage.assign(static_cast<size_t>(w) * f.lineHeight_, 0);
    const int top = f.lineHeight_ / 5, bottom = f.lineHeight_ - f.lineHeight_ / 8;
    for (int y = top; y < bottom; ++y)
        for (int x = 1; x + 1 < w; ++x)
            if (y == top || y == bottom - 1 || x == 1 || x == w - 2) f.box_.coverage[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = 255;
    return f;
}

const Glyph& ScreenFont::Of(uint32_t codePoint) const {
    const auto it = glyphs_.find(codePoint);
    return it == glyphs_.end() ? box_ : it->second;
}

int ScreenFont::Width(const std::string& utf8) const {
    int w = 0;
    for (uint32_t cp : CodePoints(utf8)) w += Of(cp).advance;
    return w;
}

}  // namespace qw::boottime
