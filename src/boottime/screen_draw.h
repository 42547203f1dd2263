#pragma once
// What the RAM system shows while it works, drawn into a framebuffer's memory: the product's
// name and picture, what is being done, a bar with the percentage and the time left, messages,
// and the warning not to switch off. Portable: the Linux layer maps /dev/fb0 and hands over
// its memory and pixel format; tests draw into a plain buffer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boottime/screen_font.h"
#include "boottime/tool_progress.h"

namespace qw::boottime {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

// Where a colour's bits lie in a pixel, as the kernel's fb_var_screeninfo says.
struct PixelFormat {
    int bytesPerPixel = 4;  // 2, 3 or 4
    int redShift = 16, redBits = 8;
    int greenShift = 8, greenBits = 8;
    int blueShift = 0, blueBits = 8;
};

// An RGBA picture (rows top down), drawn over the background.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};
// The RAM disk's picture file: "QWPICT1\0", u16 width, u16 height, then the RGBA bytes.
// nullopt for anything else.
std::optional<Picture> ParsePicture(const std::string& bytes);

class Canvas {
public:
    Canvas(uint8_t* pixels, int width, int height, int stride, PixelFormat format)
        : px_(pixels), width_(width), height_(height), stride_(stride), format_(format) {}
    int width() const { return width_; }
    int height() const { return height_; }
    // Clipped to the canvas.
    void Fill(int x, int y, int w, int h, Rgb colour);
    // The text with its left edge at x and its line's top at y, blended over `under`.
    void Text(const ScreenFont& font, const std::string& utf8, int x, int y, Rgb colour, Rgb under);
    void Draw(const Picture& picture, int x, int y, Rgb under);
    Rgb At(int x, int y) const;

private:
    void Put(int x, int y, Rgb c);
    uint8_t* px_;
    int width_, height_, stride_;
    PixelFormat format_;
};

struct ScreenState {
    std::string doing;               // "正在安装系统"
    int percent = -1;                // the bar, 0-100; -1: no bar
    std::string timeLeft;            // "剩余约 12 分钟"; empty: not shown
    std::vector<std::string> lines;  // what happened, what the keys do
    bool trouble = false;            // something went wrong: the messages in the warning's colour
    bool warning = true;             // "请勿关机或断电"
    JobWork work = JobWork::Load;    // which phases the imaging tool's lines report, for the bar
};

// The screen's colours, for tests that look for its parts.
inline constexpr Rgb kScreenBackground{0x12, 0x3a, 0x34};
inline constexpr Rgb kScreenText{0xf2, 0xf2, 0xec};
inline constexpr Rgb kScreenBar{0x6c, 0xc8, 0x8a};
inline constexpr Rgb kScreenBarEmpty{0x2a, 0x55, 0x4d};
inline constexpr Rgb kScreenWarning{0xff, 0xc8, 0x4a};

inline constexpr const char* kProductName = "青苇一键重装系统";
inline constexpr const char* kDoNotSwitchOff = "请勿关机或断电";

// Where the bar lies on a canvas of this size: x, y, width, height.
struct BarPlace {
    int x, y, w, h;
};
BarPlace BarOn(int width, int height);

void DrawScreen(const ScreenState& state, const ScreenFont& large, const ScreenFont& normal, const Picture* picture,
                Canvas& canvas);

}  // namespace qw::boottime
