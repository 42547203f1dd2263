#pragma once
// Registry values, read only.
#include "platform/api/registry.h"

namespace qw::win32 {

class Win32Registry : public Registry {
public:
    std::optional<RegValue> Query(uint32_t root, const std::string& subKey, const std::string& valueName,
                                  bool view64) override;
    std::optional<std::vector<std::string>> SubKeys(uint32_t root, const std::string& subKey, bool view64) override;
};

}  // namespace qw::win32
