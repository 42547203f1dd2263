#pragma once
// The boot payloads carried as resources of the program file: type and name in upper
// case, language Chinese (Simplified). A marker resource tells that they are stand-ins.
#include "platform/api/resources.h"

namespace qw::win32 {

// The marker resource the build adds when it embeds the project's stand-ins.
inline constexpr wchar_t kStandInMarkerType[] = L"QINGWEI";
inline constexpr wchar_t kStandInMarkerName[] = L"STANDINS";

class Win32Resources : public Resources {
public:
    std::optional<std::string> Find(const std::string& type, const std::string& name) override;
    bool CarriesStandIns() override;
};

}  // namespace qw::win32
