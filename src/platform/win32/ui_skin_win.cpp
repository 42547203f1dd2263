#include "platform/win32/ui_skin_win.h"

#include "platform/win32/codec_win.h"
#include "resource_ids.h"

namespace qw::win32 {

HGDIOBJ Skin::Picture(const std::string& name) {
    auto it = pictures_.find(name);
    if (it == pictures_.end()) it = pictures_.emplace(name, png_.Load(instance_, Utf8ToWide(name))).first;
    return it->second.get();
}

bool Skin::DrawPicture(HDC dc, const std::string& name, POINT at, const RECT& visible) {
    const HGDIOBJ picture = Picture(name);
    if (!picture) return false;
    if (!pictureDc_) pictureDc_.reset(CreateCompatibleDC(dc));
    if (!pictureDc_) return false;
    const SelectScope selected(pictureDc_.get(), picture);
    return BitBlt(dc, visible.left, visible.top, visible.right - visible.left, visible.bottom - visible.top,
                  pictureDc_.get(), visible.left - at.x, visible.top - at.y, SRCCOPY) != FALSE;
}

bool Skin::DrawPictureStretched(HDC dc, const std::string& name, const RECT& full, const RECT& visible) {
    // The same PNG as for an unscaled picture: the skin carries no other kind.
    const HGDIOBJ picture = Picture(name);
    if (!picture) return false;
    BITMAP info{};
    if (!GetObjectW(picture, sizeof info, &info)) return false;
    if (!pictureDc_) pictureDc_.reset(CreateCompatibleDC(dc));
    if (!pictureDc_) return false;
    const SelectScope selected(pictureDc_.get(), picture);
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, visible.left, visible.top, visible.right, visible.bottom);
    SetStretchBltMode(dc, COLORONCOLOR);
    const bool ok = StretchBlt(dc, full.left, full.top, full.right - full.left, full.bottom - full.top,
                               pictureDc_.get(), 0, 0, info.bmWidth, info.bmHeight, SRCCOPY) != FALSE;
    RestoreDC(dc, saved);
    return ok;
}

HICON Skin::Icon(const std::string& name, int size) {
    const auto key = std::make_pair(name, size);
    auto it = icons_.find(key);
    if (it == icons_.end()) {
        const std::wstring wide = Utf8ToWide(name);
        const wchar_t* id = name == "APP" ? MAKEINTRESOURCEW(QW_IDI_APP) : wide.c_str();
        HANDLE loaded = LoadImageW(instance_, id, IMAGE_ICON, size, size, 0);
        it = icons_.emplace(key, qw::win32::Icon(static_cast<HICON>(loaded))).first;
    }
    return it->second.get();
}

HFONT Skin::Font(const ui::Font& font) {
    const auto key = std::make_tuple(font.name, font.height, font.bold, font.underline);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) {
        // 宋体 under its registered name, which every Chinese Windows knows and Wine maps to
        // a CJK font when one is installed.
        const std::wstring face = font.name == "宋体" ? L"SimSun" : Utf8ToWide(font.name);
        HFONT created = CreateFontW(-font.height, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, font.underline,
                                    FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                    DEFAULT_PITCH | FF_DONTCARE, face.c_str());
        it = fonts_.emplace(key, GdiObject(created)).first;
    }
    return static_cast<HFONT>(it->second.get());
}

}  // namespace qw::win32
