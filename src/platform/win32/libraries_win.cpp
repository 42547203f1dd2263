#include "platform/win32/libraries_win.h"

#include <windows.h>

#include "platform/win32/codec_win.h"

namespace qw::win32 {
namespace {

class Win32Library : public Library {
public:
    explicit Win32Library(HMODULE module) : module_(module) {}
    ~Win32Library() override { FreeLibrary(module_); }
    Win32Library(const Win32Library&) = delete;
    Win32Library& operator=(const Win32Library&) = delete;
    void* Symbol(const std::string& name) override {
        return reinterpret_cast<void*>(GetProcAddress(module_, name.c_str()));
    }

private:
    HMODULE module_;
};

}  // namespace

std::unique_ptr<Library> Win32Libraries::Load(const std::string& path) {
    // The library's own folder is searched for what it needs, not the program's.
    HMODULE module = LoadLibraryExW(Utf8ToWide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return nullptr;
    return std::make_unique<Win32Library>(module);
}

}  // namespace qw::win32
