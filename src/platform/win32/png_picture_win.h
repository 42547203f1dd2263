#pragma once
// The skin's pictures are carried as PNG (resource type "PNG") to keep the program small,
// and decoded through the system's own imaging library, GDI+, present on every Windows
// from XP on. GDI+ is started once, on the first picture, and stopped with the decoder.
#include <windows.h>

#include <string>

#include "platform/win32/handles.h"

namespace qw::win32 {

class PngDecoder {
public:
    PngDecoder() = default;
    ~PngDecoder();
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // The PNG resource `name` of `module` as a 32-bit bitmap (DIB section); empty when the
    // module carries no such picture or it cannot be decoded.
    GdiObject Load(HMODULE module, const std::wstring& name);
    // The same from the bytes of a PNG file.
    GdiObject Decode(const void* bytes, size_t size);

private:
    bool Start();
    ULONG_PTR token_ = 0;
    bool failed_ = false;
};

}  // namespace qw::win32
