#pragma once
// Environment variables of this process.
#include "platform/api/environment.h"

namespace qw::win32 {

class Win32Environment : public Environment {
public:
    std::optional<std::string> Get(const std::string& name) override;
};

}  // namespace qw::win32
