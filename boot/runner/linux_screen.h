#pragma once
// The boot-time screen on Linux: the firmware's framebuffer (/dev/fb0: efifb on UEFI, vesafb
// on BIOS in the mode the kernel's setup chose), the console switched to graphics so that no
// kernel or program line is drawn over it, and keys read from the console. Without a
// framebuffer or its glyphs nothing is drawn and the text console stays as it is.
#include <cstdint>
#include <optional>
#include <string>

#include "boottime/screen_draw.h"
#include "boottime/screen_font.h"

namespace qw::boottime {

// Where the RAM disk keeps the screen's glyphs and picture (boot/build-payloads.sh).
inline constexpr const char* kScreenFolder = "/etc/qw-screen";

class LinuxScreen {
public:
    LinuxScreen() = default;
    LinuxScreen(const LinuxScreen&) = delete;
    LinuxScreen& operator=(const LinuxScreen&) = delete;
    ~LinuxScreen();

    // False with the reason when there is no screen to draw on (the text console then stays).
    bool Open(const std::string& glyphFolder, std::string& why);
    bool Shown() const { return pixels_ != nullptr; }
    void Show(const ScreenState& state);
    // The console back to text, e.g. before a restart, so the firmware and the next system
    // find it as it was.
    void Close();
    // A key pressed within `ms` milliseconds: its character (lower case) or 27 for Esc;
    // nullopt when none came.
    std::optional<int> WaitKey(int ms);

private:
    int fb_ = -1, tty_ = -1;
    uint8_t* pixels_ = nullptr;
    size_t mapped_ = 0;
    int width_ = 0, height_ = 0, stride_ = 0;
    PixelFormat format_;
    std::optional<ScreenFont> large_, normal_;
    std::optional<Picture> picture_;
    bool termiosSaved_ = false;
    unsigned char savedTermios_[64] = {};
};

}  // namespace qw::boottime
