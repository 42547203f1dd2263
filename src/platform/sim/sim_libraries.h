#pragma once
// Libraries on the host: dlopen and dlsym. On a simulated PC a Windows path names a file
// on one of the machine's volumes; that file is loaded as a host shared object.
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/api/libraries.h"

namespace qw::sim {

class HostLibraries : public Libraries {
public:
    // Maps the path it is given to a host file; by default the path is used as it is.
    using PathMap = std::function<std::optional<std::filesystem::path>(const std::string&)>;
    HostLibraries() = default;
    explicit HostLibraries(PathMap map) : map_(std::move(map)) {}
    std::unique_ptr<Library> Load(const std::string& path) override;

private:
    PathMap map_;
};

}  // namespace qw::sim
