#include "in_place_removal.h"

#include <filesystem>
#include <system_error>

#include "bootjob/in_place.h"

namespace qw::imaging {

namespace fs = std::filesystem;

std::vector<std::string> RootNames(const std::string& root, std::string& why) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) {
        why = "cannot list " + root + ": " + ec.message();
        names.clear();
    }
    return names;
}

uint64_t KeptBytes(const std::string& root) {
    uint64_t bytes = 0;
    std::string why;
    const auto add = [&](const fs::path& p) {
        std::error_code ec;
        if (fs::is_regular_file(fs::symlink_status(p, ec))) bytes += (fs::file_size(p, ec) + 4095) / 4096 * 4096;
    };
    for (const auto& name : RootNames(root, why)) {
        if (!bootjob::KeptInPlace(name)) continue;
        const fs::path at = fs::path(root) / name;
        add(at);
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(at, ec))) continue;
        for (fs::recursive_directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) add(it->path());
    }
    return bytes;
}

bool RemoveAllButKept(const std::string& root, const std::function<void(const std::string&)>& progress,
                      std::string& why) {
    why.clear();
    const auto names = RootNames(root, why);
    if (!why.empty()) return false;
    for (const auto& name : names) {
        if (bootjob::KeptInPlace(name)) continue;
        std::error_code ec;
        fs::remove_all(fs::path(root) / name, ec);
        if (ec) {
            why = "cannot remove \\" + name + ": " + ec.message();
            return false;
        }
        if (progress) progress("removed \\" + name);
    }
    return true;
}

}  // namespace qw::imaging
