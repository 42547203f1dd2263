#pragma once
#include <optional>
#include <string>

namespace qw {

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value; nullopt when it is not set. Names ignore case, as on Windows.
    virtual std::optional<std::string> Get(const std::string& name) = 0;
};

}  // namespace qw
