#include "platform/win32/png_picture_win.h"

#include <objidl.h>
// GDI+'s flat API only: the C++ wrapper classes are not used.
#include <gdiplus.h>

#include <cstring>

namespace qw::win32 {

namespace gp = Gdiplus::DllExports;

PngDecoder::~PngDecoder() {
    if (token_) Gdiplus::GdiplusShutdown(token_);
}

bool PngDecoder::Start() {
    if (token_) return true;
    if (failed_) return false;
    Gdiplus::GdiplusStartupInput input;
    failed_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok;
    if (failed_) token_ = 0;
    return !failed_;
}

GdiObject PngDecoder::Load(HMODULE module, const std::wstring& name) {
    // Resource names are looked up without regard to case.
    HRSRC found = FindResourceW(module, name.c_str(), L"PNG");
    if (!found) return GdiObject();
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return GdiObject();
    return Decode(bytes, SizeofResource(module, found));
}

GdiObject PngDecoder::Decode(const void* bytes, size_t size) {
    if (size == 0 || !Start()) return GdiObject();
    // The stream owns a movable copy; resource memory cannot back an IStream.
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!copy) return GdiObject();
    void* target = GlobalLock(copy);
    if (!target) {
        GlobalFree(copy);
        return GdiObject();
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(copy);
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(copy, TRUE, reinterpret_cast<IStream**>(stream.put())))) {
        GlobalFree(copy);
        return GdiObject();
    }
    Gdiplus::GpBitmap* bitmap = nullptr;
    if (gp::GdipCreateBitmapFromStream(stream.get(), &bitmap) != Gdiplus::Ok || !bitmap) return GdiObject();
    HBITMAP result = nullptr;
    // Opaque white behind any transparent pixel, as the pictures were drawn on.
    const Gdiplus::Status made = gp::GdipCreateHBITMAPFromBitmap(bitmap, &result, 0xFFFFFFFF);
    gp::GdipDisposeImage(bitmap);
    return made == Gdiplus::Ok ? GdiObject(result) : GdiObject();
}

}  // namespace qw::win32
