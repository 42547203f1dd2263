#pragma once
// Owners for the Win32 resources the platform code holds: each is released on every path.
#include <windows.h>
#include <ole2.h>

#include <utility>

namespace qw::win32 {

// One owned value of a handle-like type, closed by Traits::Close unless it is Traits::Invalid().
template <typename Traits>
class Owned {
public:
    using Value = typename Traits::Value;

    Owned() = default;
    explicit Owned(Value v) : v_(v) {}
    ~Owned() { reset(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : v_(std::exchange(other.v_, Traits::Invalid())) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset();
            v_ = std::exchange(other.v_, Traits::Invalid());
        }
        return *this;
    }

    explicit operator bool() const { return v_ != Traits::Invalid(); }
    Value get() const { return v_; }
    void reset(Value v = Traits::Invalid()) {
        if (v_ != Traits::Invalid()) Traits::Close(v_);
        v_ = v;
    }

private:
    Value v_ = Traits::Invalid();
};

struct FileHandleTraits {
    using Value = HANDLE;
    static Value Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Value v) { CloseHandle(v); }
};
struct FindHandleTraits {
    using Value = HANDLE;
    static Value Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(Value v) { FindClose(v); }
};
struct RegKeyTraits {
    using Value = HKEY;
    static Value Invalid() { return nullptr; }
    static void Close(Value v) { RegCloseKey(v); }
};
struct LibraryTraits {
    using Value = HMODULE;
    static Value Invalid() { return nullptr; }
    static void Close(Value v) { FreeLibrary(v); }
};
struct GdiObjectTraits {
    using Value = HGDIOBJ;
    static Value Invalid() { return nullptr; }
    static void Close(Value v) { DeleteObject(v); }
};
struct MemoryDcTraits {
    using Value = HDC;
    static Value Invalid() { return nullptr; }
    static void Close(Value v) { DeleteDC(v); }
};

struct IconTraits {
    using Value = HICON;
    static Value Invalid() { return nullptr; }
    static void Close(Value v) { DestroyIcon(v); }
};

using FileHandle = Owned<FileHandleTraits>;  // CreateFile
using FindHandle = Owned<FindHandleTraits>;  // FindFirstFile
using RegKey = Owned<RegKeyTraits>;
using Library = Owned<LibraryTraits>;  // LoadLibrary
using GdiObject = Owned<GdiObjectTraits>;
using MemoryDc = Owned<MemoryDcTraits>;  // CreateCompatibleDC
using Icon = Owned<IconTraits>;          // LoadImage without LR_SHARED

// OleInitialize for a scope; uninitialised again only when the initialisation counted.
class OleSession {
public:
    OleSession() : hr_(OleInitialize(nullptr)) {}
    ~OleSession() {
        if (SUCCEEDED(hr_)) OleUninitialize();
    }
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;

private:
    HRESULT hr_;
};

// One COM interface reference.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For the out-parameter of CoCreateInstance and QueryInterface.
    void** put() {
        reset();
        return reinterpret_cast<void**>(&p_);
    }
    void reset() {
        if (p_) p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// Sets the process error mode for a scope and puts the previous one back.
class ErrorModeScope {
public:
    explicit ErrorModeScope(UINT mode) : previous_(SetErrorMode(mode)) {}
    ~ErrorModeScope() { SetErrorMode(previous_); }
    ErrorModeScope(const ErrorModeScope&) = delete;
    ErrorModeScope& operator=(const ErrorModeScope&) = delete;

private:
    UINT previous_;
};

// SelectObject for a scope; the previous object is selected back.
class SelectScope {
public:
    SelectScope(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    ~SelectScope() { SelectObject(dc_, previous_); }
    SelectScope(const SelectScope&) = delete;
    SelectScope& operator=(const SelectScope&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// BeginPaint/EndPaint.
class PaintScope {
public:
    explicit PaintScope(HWND hwnd) : hwnd_(hwnd), dc_(BeginPaint(hwnd, &ps_)) {}
    ~PaintScope() { EndPaint(hwnd_, &ps_); }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    HDC dc() const { return dc_; }

private:
    HWND hwnd_;
    PAINTSTRUCT ps_{};
    HDC dc_;
};

// An entry point looked up at run time, for calls older systems do not offer.
template <typename Fn>
Fn ProcAddress(HMODULE module, const char* name) {
    // Through void(*)() so that the cast between function types is explicit.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace qw::win32
