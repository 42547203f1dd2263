#pragma once
// Libraries on Windows: LoadLibraryExW and GetProcAddress.
#include "platform/api/libraries.h"

namespace qw::win32 {

class Win32Libraries : public Libraries {
public:
    std::unique_ptr<Library> Load(const std::string& path) override;
};

}  // namespace qw::win32
