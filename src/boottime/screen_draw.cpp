#include "boottime/screen_draw.h"

#include <algorithm>

namespace qw::boottime {

namespace {

uint32_t Scale(uint8_t v, int bits) { return bits >= 8 ? static_cast<uint32_t>(v) << (bits - 8) : static_cast<uint32_t>(v) >> (8 - bits); }
uint8_t Unscale(uint32_t v, int bits) {
    if (bits <= 0) return 0;
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    return static_cast<uint8_t>((v << (8 - bits)) | (v >> (2 * bits - 8 > 0 ? 2 * bits - 8 : 0)));
}
uint8_t Blend(uint8_t over, uint8_t under, uint8_t alpha) {
    return static_cast<uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
}
Rgb Blend(Rgb over, Rgb under, uint8_t alpha) {
    return {Blend(over.r, under.r, alpha), Blend(over.g, under.g, alpha), Blend(over.b, under.b, alpha)};
}

}  // namespace

void Canvas::Put(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const uint32_t v = Scale(c.r, format_.redBits) << format_.redShift | Scale(c.g, format_.greenBits) << format_.greenShift |
                       Scale(c.b, format_.blueBits) << format_.blueShift;
    uint8_t* p = px_ + static_cast<size_t>(y) * static_cast<size_t>(stride_) + static_cast<size_t>(x) * static_cast<size_t>(format_.bytesPerPixel);
    for (int i = 0; i < format_.bytesPerPixel; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

Rgb Canvas::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    const uint8_t* p = px_ + static_cast<size_t>(y) * static_cast<size_t>(stride_) + static_cast<size_t>(x) * static_cast<size_t>(format_.bytesPerPixel);
    uint32_t v = 0;
    for (int i = 0; i < format_.bytesPerPixel; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    const auto part = [&](int shift, int bits) { return Unscale((v >> shift) & ((1u << bits) - 1), bits); };
    return {part(format_.redShift, format_.redBits), part(format_.greenShift, format_.greenBits),
            part(format_.blueShift, format_.blueBits)};
}

void Canvas::Fill(int x, int y, int w, int h, Rgb c) {
    const int x0 = std::max(0, x), y0 = std::max(0, y), x1 = std::min(width_, x + w), y1 = std::min(height_, y + h);
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) Put(xx, yy, c);
}

void Canvas::Text(const ScreenFont& font, const std::string& utf8, int x, int y, Rgb colour, Rgb under) {
    for (uint32_t cp : CodePoints(utf8)) {
        const Glyph& g = font.Of(cp);
        for (int gy = 0; gy < g.height; ++gy)
            for (int gx = 0; gx < g.width; ++gx) {
                const uint8_t a = g.coverage[static_cast<size_t>(gy) * g.width + static_cast<size_t>(gx)];
                if (a) Put(x + gx, y + gy, Blend(colour, under, a));
            }
        x += g.advance;
    }
}

void Canvas::Draw(const Picture& pic, int x, int y, Rgb under) {
    for (int py = 0; py < pic.height; ++py)
        for (int px = 0; px < pic.width; ++px) {
            const uint8_t* p = &pic.rgba[(static_cast<size_t>(py) * static_cast<size_t>(pic.width) + static_cast<size_t>(px)) * 4];
            if (p[3]) Put(x + px, y + py, Blend(Rgb{p[0], p[1], p[2]}, under, p[3]));
        }
}

std::optional<Picture> ParsePicture(const std::string& s) {
    if (s.size() < 12 || s.compare(0, 8, std::string("QWPICT1\0", 8)) != 0) return std::nullopt;
    Picture p;
    p.width = static_cast<uint8_t>(s[8]) | static_cast<uint8_t>(s[9]) << 8;
    p.height = static_cast<uint8_t>(s[10]) | static_cast<uint8_t>(s[11]) << 8;
    if (p.width == 0 || p.height == 0 || p.width > 1024 || p.height > 1024 ||
        s.size() != 12 + static_cast<size_t>(p.width) * static_cast<size_t>(p.height) * 4)
        return std::nullopt;
    p.rgba.assign(s.begin() + 12, s.end());
    return p;
}

BarPlace BarOn(int width, int height) {
    const int w = std::max(40, width * 3 / 5);
    const int h = std::max(8, height / 32);
    return {(width - w) / 2, height * 52 / 100, w, h};
}

void DrawScreen(const ScreenState& s, const ScreenFont& large, const ScreenFont& normal, const Picture* picture,
                Canvas& c) {
    const int W = c.width(), H = c.height();
    c.Fill(0, 0, W, H, kScreenBackground);
    const auto centred = [&](const ScreenFont& f, const std::string& text, int y, Rgb colour) {
        c.Text(f, text, (W - f.Width(text)) / 2, y, colour, kScreenBackground);
    };
    int y = H * 14 / 100;
    const int titleWidth = large.Width(kProductName);
    if (picture && picture->width > 0) {
        // The picture left of the name, both centred as one.
        const int gap = large.LineHeight() / 2;
        const int x = (W - picture->width - gap - titleWidth) / 2;
        c.Draw(*picture, x, y + (large.LineHeight() - picture->height) / 2, kScreenBackground);
        c.Text(large, kProductName, x + picture->width + gap, y, kScreenText, kScreenBackground);
    } else {
        centred(large, kProductName, y, kScreenText);
    }
    y = H * 38 / 100;
    if (!s.doing.empty()) centred(large, s.doing, y, kScreenText);
    const BarPlace bar = BarOn(W, H);
    if (s.percent >= 0) {
        const int p = std::min(100, s.percent);
        c.Fill(bar.x, bar.y, bar.w, bar.h, kScreenBarEmpty);
        c.Fill(bar.x, bar.y, bar.w * p / 100, bar.h, kScreenBar);
        const std::string figure = std::to_string(p) + "%" + (s.timeLeft.empty() ? "" : "    " + s.timeLeft);
        centred(normal, figure, bar.y + bar.h + normal.LineHeight() / 2, kScreenText);
    }
    y = bar.y + bar.h + normal.LineHeight() * 2;
    for (const auto& line : s.lines) {
        centred(normal, line, y, s.trouble ? kScreenWarning : kScreenText);
        y += normal.LineHeight() * 5 / 4;
    }
    if (s.warning) centred(large, kDoNotSwitchOff, H * 84 / 100, kScreenWarning);
}

}  // namespace qw::boottime
