#include "platform/sim/sim_libraries.h"

#include <dlfcn.h>

namespace qw::sim {
namespace {

class HostLibrary : public Library {
public:
    explicit HostLibrary(void* handle) : handle_(handle) {}
    ~HostLibrary() override { dlclose(handle_); }
    HostLibrary(const HostLibrary&) = delete;
    HostLibrary& operator=(const HostLibrary&) = delete;
    void* Symbol(const std::string& name) override { return dlsym(handle_, name.c_str()); }

private:
    void* handle_;
};

}  // namespace

std::unique_ptr<Library> HostLibraries::Load(const std::string& path) {
    std::filesystem::path file = path;
    if (map_) {
        const auto mapped = map_(path);
        if (!mapped) return nullptr;
        file = *mapped;
    }
    // A bare name would make dlopen search the system's folders; only a file path loads.
    if (!file.has_parent_path()) file = std::filesystem::path(".") / file;
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    return std::make_unique<HostLibrary>(handle);
}

}  // namespace qw::sim
