#include <gtest/gtest.h>

#include "boottime/screen_draw.h"
#include "boottime/screen_font.h"

namespace qw::boottime {
namespace {

void Put(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A font file whose glyphs are solid blocks of `width`, for the code points given.
std::string BlockFont(uint16_t height, uint16_t width, const std::vector<uint32_t>& cps) {
    std::string s = "QWGLYPH1";
    Put(s, height, 2);
    Put(s, height * 4 / 5, 2);
    Put(s, static_cast<uint32_t>(cps.size()), 4);
    for (uint32_t cp : cps) {
        Put(s, cp, 4);
        Put(s, width, 2);
        Put(s, height, 2);
        Put(s, width + 1, 2);
        s += std::string(static_cast<size_t>(width) * height, '\xff');
    }
    return s;
}

TEST(ScreenFont, ReadsItsFileAndRefusesBrokenOnes) {
    const std::string good = BlockFont(10, 6, {U'青', U'苇', '5'});
    const auto f = ScreenFont::Parse(good);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->LineHeight(), 10);
    EXPECT_EQ(f->Width("青苇5"), 21);
    EXPECT_TRUE(f->Has(U'苇'));
    EXPECT_FALSE(f->Has(U'重'));
    EXPECT_GT(f->Of(U'重').advance, 0) << "a glyph the build did not render shows as a box";
    const std::vector<std::pair<const char*, std::string>> broken = {
        {"truncated glyph", good.substr(0, good.size() - 1)},
        {"bytes after the last glyph", good + "x"},
        {"other magic", "QWGLYPH2" + good.substr(8)},
        {"empty", ""},
        {"a glyph's height not the line's", [&] { std::string b = good; b[16 + 6] = 9; return b; }()},
    };
    for (const auto& [what, bytes] : broken) EXPECT_FALSE(ScreenFont::Parse(bytes)) << what;
}

TEST(ScreenFont, CodePointsOfBrokenUtf8ReadAsReplacements) {
    EXPECT_EQ(CodePoints("a\xff" "b"), (std::vector<uint32_t>{'a', 0xFFFD, 'b'}));
    EXPECT_EQ(CodePoints("请勿"), (std::vector<uint32_t>{U'请', U'勿'}));
}

// The filled part of the bar on a drawn screen, in pixels.
int FilledBar(const Canvas& c) {
    const BarPlace bar = BarOn(c.width(), c.height());
    int filled = 0;
    const int y = bar.y + bar.h / 2;
    for (int x = bar.x; x < bar.x + bar.w; ++x) {
        const Rgb p = c.At(x, y);
        if (p.r == kScreenBar.r && p.g == kScreenBar.g && p.b == kScreenBar.b) ++filled;
    }
    return filled;
}

bool AnyOf(const Canvas& c, Rgb colour, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < c.width(); ++x) {
            const Rgb p = c.At(x, y);
            if (p.r == colour.r && p.g == colour.g && p.b == colour.b) return true;
        }
    return false;
}

TEST(Screen, TheBarGrowsWithTheJobInEveryPixelFormat) {
    const std::string bytes = BlockFont(12, 8, {});
    const auto font = ScreenFont::Parse(bytes);
    ASSERT_TRUE(font);
    const std::vector<PixelFormat> formats = {
        {4, 16, 8, 8, 8, 0, 8},  // XRGB, what efifb and most VESA modes give
        {3, 16, 8, 8, 8, 0, 8},
        {4, 0, 8, 8, 8, 16, 8},  // XBGR
    };
    for (const auto& fmt : formats) {
        const int w = 320, h = 200;
        // Rows padded, as a framebuffer's line length often is.
        const int stride = w * fmt.bytesPerPixel + 16;
        std::vector<uint8_t> px(static_cast<size_t>(stride) * h);
        Canvas c(px.data(), w, h, stride, fmt);
        std::vector<int> widths;
        for (int p : {0, 25, 50, 100}) {
            ScreenState s;
            s.doing = "正在安装系统";
            s.percent = p;
            DrawScreen(s, *font, *font, nullptr, c);
            widths.push_back(FilledBar(c));
        }
        const int full = BarOn(w, h).w;
        EXPECT_EQ(widths, (std::vector<int>{0, full / 4, full / 2, full})) << fmt.bytesPerPixel << " bytes a pixel";
    }
}

TEST(Screen, TextsWarningAndTroubleHaveTheirPlacesAndColours) {
    const auto font = ScreenFont::Parse(BlockFont(12, 8, {}));
    ASSERT_TRUE(font);
    const int w = 400, h = 300;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    Canvas c(px.data(), w, h, w * 4, PixelFormat{});
    ScreenState s;
    s.doing = "正在备份系统";
    s.percent = -1;
    DrawScreen(s, *font, *font, nullptr, c);
    EXPECT_EQ(FilledBar(c), 0);
    EXPECT_FALSE(AnyOf(c, kScreenBarEmpty, 0, h)) << "no bar without a figure";
    EXPECT_TRUE(AnyOf(c, kScreenWarning, h * 84 / 100, h)) << "the warning at the bottom";
    EXPECT_TRUE(AnyOf(c, kScreenText, h * 14 / 100, h * 14 / 100 + 12)) << "the product's name at the top";
    EXPECT_FALSE(AnyOf(c, kScreenWarning, 0, h * 84 / 100));

    s.warning = false;
    s.trouble = true;
    s.lines = {"还原没有完成：分区只写了一部分", "按 R 键重新还原，按 Esc 键重启"};
    DrawScreen(s, *font, *font, nullptr, c);
    EXPECT_TRUE(AnyOf(c, kScreenWarning, 0, h * 84 / 100)) << "trouble in the warning's colour";
    EXPECT_FALSE(AnyOf(c, kScreenWarning, h * 84 / 100, h)) << "no warning line when asked not to";
}

TEST(Screen, APictureSitsLeftOfTheName) {
    const auto font = ScreenFont::Parse(BlockFont(16, 8, {}));
    ASSERT_TRUE(font);
    Picture pic;
    pic.width = pic.height = 16;
    pic.rgba.assign(16 * 16 * 4, 0);
    for (size_t i = 0; i < pic.rgba.size(); i += 4) pic.rgba[i] = 0xEE, pic.rgba[i + 3] = 255;
    const int w = 400, h = 300;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    Canvas c(px.data(), w, h, w * 4, PixelFormat{});
    DrawScreen(ScreenState{}, *font, *font, &pic, c);
    int firstRed = -1, firstText = -1;
    const int y = h * 14 / 100 + 8;
    for (int x = 0; x < w; ++x) {
        const Rgb p = c.At(x, y);
        if (firstRed < 0 && p.r == 0xEE && p.g == 0) firstRed = x;
        if (firstText < 0 && p.r == kScreenText.r && p.g == kScreenText.g) firstText = x;
    }
    ASSERT_GE(firstRed, 0);
    ASSERT_GE(firstText, 0);
    EXPECT_LT(firstRed + 16, firstText);
}

}  // namespace
}  // namespace qw::boottime

namespace qw::boottime {
namespace {

TEST(ScreenPicture, ReadsItsFileAndRefusesBrokenOnes) {
    std::string good = std::string("QWPICT1\0", 8) + std::string("\x02\x00\x01\x00", 4) + std::string(8, '\x7f');
    const auto p = ParsePicture(good);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 2);
    EXPECT_EQ(p->height, 1);
    EXPECT_FALSE(ParsePicture(good.substr(0, good.size() - 1)));
    EXPECT_FALSE(ParsePicture(good + "x"));
    EXPECT_FALSE(ParsePicture(std::string("QWPICT1\0", 8) + std::string("\x00\x00\x01\x00", 4)));
    EXPECT_FALSE(ParsePicture("QWGLYPH1" + good.substr(8)));
}

}  // namespace
}  // namespace qw::boottime
