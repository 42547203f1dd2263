#pragma once
// The skin's pictures (PNG, decoded through GDI+), icons and fonts, loaded from the
// program's resources once and kept for the whole run. Pictures are named as the controls
// name them.
#include <windows.h>

#include <map>
#include <string>
#include <tuple>

#include "platform/win32/handles.h"
#include "platform/win32/png_picture_win.h"
#include "ui/control.h"

namespace qw::win32 {

class Skin {
public:
    explicit Skin(HINSTANCE instance) : instance_(instance) {}
    Skin(const Skin&) = delete;
    Skin& operator=(const Skin&) = delete;

    // Draws the part `visible` of a picture whose top left lies at `at`; false when the
    // program carries no picture of that name.
    bool DrawPicture(HDC dc, const std::string& name, POINT at, const RECT& visible);
    // The picture scaled to `full`, painted within `visible`.
    bool DrawPictureStretched(HDC dc, const std::string& name, const RECT& full, const RECT& visible);
    // An icon at the size asked for (the program icon under "APP"); owned by the skin.
    HICON Icon(const std::string& name, int size);
    HFONT Font(const ui::Font& font);

private:
    // The picture of that name, decoded once; null when the program carries none.
    HGDIOBJ Picture(const std::string& name);

    HINSTANCE instance_;
    PngDecoder png_;  // declared first: stopped after the pictures it made are gone
    MemoryDc pictureDc_;
    std::map<std::string, GdiObject> pictures_;
    std::map<std::pair<std::string, int>, qw::win32::Icon> icons_;
    std::map<std::tuple<std::string, int, bool, bool>, GdiObject> fonts_;
};

inline COLORREF ToColorRef(ui::Colour c) { return static_cast<COLORREF>(c); }

}  // namespace qw::win32
