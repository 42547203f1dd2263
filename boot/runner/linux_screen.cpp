/*
 * Draws the boot program's screen straight into the mapped framebuffer and reads single keys from
 * the console. Open loads the glyphs, checks the pixel layout, maps the device and only then takes
 * over the console, so a machine it refuses keeps its text. Show renders a whole frame in memory
 * before copying it, and WaitKey polls the console that Open took. Close undoes what Open did and
 * also serves Open's own failure paths.
 */
#include "linux_screen.h"

#include <fcntl.h>
#include <linux/fb.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace qw::boottime {

namespace {

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

static_assert(sizeof(termios) <= 64, "the saved terminal settings must fit");

}  // namespace

LinuxScreen::~LinuxScreen() { Close(); }

bool LinuxScreen::Open(const std::string& glyphs, std::string& why) {
    large_ = ScreenFont::Parse(FileBytes(glyphs + "/large.glyphs"));
    normal_ = ScreenFont::Parse(FileBytes(glyphs + "/normal.glyphs"));
    // Both fonts are required, since Show dereferences them without a check; the picture is
    // optional and is handed on as null when there is none.
    if (!large_ || !normal_) {
        why = "no glyphs in " + glyphs;
        return false;
    }
    picture_ = ParsePicture(FileBytes(glyphs + "/picture"));
    fb_ = open("/dev/fb0", O_RDWR | O_CLOEXEC);
    if (fb_ < 0) {
        why = std::string("/dev/fb0: ") + std::strerror(errno);
        return false;
    }
    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
    if (ioctl(fb_, FBIOGET_VSCREENINFO, &var) != 0 || ioctl(fb_, FBIOGET_FSCREENINFO, &fix) != 0) {
        why = std::string("framebuffer information: ") + std::strerror(errno);
        Close();
        return false;
    }
    // Whole bytes per pixel: 16 bits give 2 and 32 give 4, while 8 bits give 1 and are refused
    // below.
    const int bytes = static_cast<int>(var.bits_per_pixel) / 8;
    if (fix.type != FB_TYPE_PACKED_PIXELS || fix.visual != FB_VISUAL_TRUECOLOR || bytes < 2 || bytes > 4 ||
        var.xres < 320 || var.yres < 200) {
        why = "the framebuffer is no true-colour screen of 320 x 200 or more (" + std::to_string(var.xres) + " x " +
              std::to_string(var.yres) + ", " + std::to_string(var.bits_per_pixel) + " bits)";
        Close();
        return false;
    }
    format_ = {bytes,
               static_cast<int>(var.red.offset),   static_cast<int>(var.red.length),
               static_cast<int>(var.green.offset), static_cast<int>(var.green.length),
               static_cast<int>(var.blue.offset),  static_cast<int>(var.blue.length)};
    width_ = static_cast<int>(var.xres);
    height_ = static_cast<int>(var.yres);
    stride_ = static_cast<int>(fix.line_length);
    // The mapping spans the virtual height, which may exceed the visible one; line_length is the
    // device's own row size and may include padding after the last pixel.
    mapped_ = static_cast<size_t>(fix.line_length) * var.yres_virtual;
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_SHARED, fb_, 0);
    if (p == MAP_FAILED) {
        why = std::string("mapping the framebuffer: ") + std::strerror(errno);
        Close();
        return false;
    }
    pixels_ = static_cast<uint8_t*>(p);
    // The console stops drawing text and its cursor; keys still arrive, unbuffered.
    tty_ = open("/dev/tty0", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty_ >= 0) {
        ioctl(tty_, KDSETMODE, KD_GRAPHICS);
        termios t{};
        if (tcgetattr(tty_, &t) == 0) {
            // The old settings are kept before the first change so that Close can put them back;
            // if they cannot be read, none are changed.
            std::memcpy(savedTermios_, &t, sizeof t);
            termiosSaved_ = true;
            t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            // Zero for both makes read return at once with whatever is there, so the waiting is
            // left to poll in WaitKey.
            t.c_cc[VMIN] = 0;
            t.c_cc[VTIME] = 0;
            tcsetattr(tty_, TCSANOW, &t);
        }
    }
    return true;
}

void LinuxScreen::Show(const ScreenState& state) {
    if (!pixels_) return;
    // Drawn off screen and copied at once: the bar must not flicker through the background.
    std::vector<uint8_t> back(static_cast<size_t>(stride_) * static_cast<size_t>(height_));
    Canvas c(back.data(), width_, height_, stride_, format_);
    DrawScreen(state, *large_, *normal_, picture_ ? &*picture_ : nullptr, c);
    std::memcpy(pixels_, back.data(), back.size());
}

std::optional<int> LinuxScreen::WaitKey(int ms) {
    if (tty_ < 0) return std::nullopt;
    pollfd p{tty_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return std::nullopt;
    unsigned char c[8];
    const ssize_t n = read(tty_, c, sizeof c);
    if (n <= 0) return std::nullopt;
    // Esc alone is Esc; Esc with more bytes is a function or arrow key, which means nothing here.
    if (c[0] == 27) return n == 1 ? std::optional<int>(27) : std::nullopt;
    // 'Q' is 81, and 81 - 65 + 97 gives 113, 'q'; other bytes pass through as they are.
    return (c[0] >= 'A' && c[0] <= 'Z') ? c[0] - 'A' + 'a' : c[0];
}

// Each descriptor and the mapping are tested first and reset after, so this copes with a
// half-finished Open and with a second call, such as the destructor's after an explicit Close.
void LinuxScreen::Close() {
    if (tty_ >= 0) {
        if (termiosSaved_) {
            termios t{};
            std::memcpy(&t, savedTermios_, sizeof t);
            tcsetattr(tty_, TCSANOW, &t);
        }
        ioctl(tty_, KDSETMODE, KD_TEXT);
        close(tty_);
        tty_ = -1;
    }
    if (pixels_) munmap(pixels_, mapped_);
    pixels_ = nullptr;
    if (fb_ >= 0) close(fb_);
    fb_ = -1;
}

}  // namespace qw::boottime
