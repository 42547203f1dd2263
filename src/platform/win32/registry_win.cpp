#include "platform/win32/registry_win.h"

#include <cstring>
#include <vector>

#include "platform/win32/codec_win.h"
#include "platform/win32/handles.h"

namespace qw::win32 {

namespace {

bool IsTextType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The predefined root handles are sign-extended 32-bit values.
HKEY RootKey(uint32_t root) {
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(root))));
}

}  // namespace

std::optional<RegValue> Win32Registry::Query(uint32_t root, const std::string& subKey, const std::string& valueName,
                                             bool view64) {
    // Read access is enough for everything the program reads, and it works without
    // administrator rights; full access would only add ways to fail.
    const REGSAM access = KEY_READ | (view64 ? KEY_WOW64_64KEY : 0);
    HKEY opened = nullptr;
    if (RegOpenKeyExW(RootKey(root), Utf8ToWide(subKey).c_str(), 0, access, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    const RegKey key(opened);

    const std::wstring name = Utf8ToWide(valueName);
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<BYTE> data(size);
    if (size > 0 && RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size);

    RegValue out;
    out.type = type;
    if (IsTextType(type)) {
        // Every stored character is kept, terminators and embedded NULs included.
        std::wstring wide(data.size() / sizeof(wchar_t), L'\0');
        if (!wide.empty()) std::memcpy(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
        out.data = WideToUtf8(wide);
    } else {
        out.data.assign(reinterpret_cast<const char*>(data.data()), data.size());
    }
    return out;
}

std::optional<std::vector<std::string>> Win32Registry::SubKeys(uint32_t root, const std::string& subKey, bool view64) {
    const REGSAM access = KEY_READ | (view64 ? KEY_WOW64_64KEY : 0);
    HKEY opened = nullptr;
    if (RegOpenKeyExW(RootKey(root), Utf8ToWide(subKey).c_str(), 0, access, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    const RegKey key(opened);
    std::vector<std::string> names;
    // Key names are at most 255 characters.
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        const LONG rc = RegEnumKeyExW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return std::nullopt;
        names.push_back(WideToUtf8(std::wstring(name, length)));
    }
    return names;
}

}  // namespace qw::win32
