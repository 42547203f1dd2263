#pragma once
// Data carried inside the program file (the boot payloads).
#include <optional>
#include <string>

namespace qw {

class Resources {
public:
    virtual ~Resources() = default;
    // Bytes of the resource of this type and name (keys ignore case); nullopt when missing.
    virtual std::optional<std::string> Find(const std::string& type, const std::string& name) = 0;
    // True when the payloads are the project's own stand-ins, which must never be staged on a real PC.
    virtual bool CarriesStandIns() = 0;
};

}  // namespace qw
