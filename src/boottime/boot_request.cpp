#include "boottime/boot_request.h"

#include <sstream>

#include "boottime/volume_paths.h"

namespace qw::boottime {

BootRequest ParseKernelCommandLine(const std::string& cmdline) {
    BootRequest r;
    std::istringstream in(cmdline);
    std::string word;
    while (in >> word) {
        const auto eq = word.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
        if (key == "qw.set") r.set = value;
        else if (key == "qw.image") r.image = value;
        else if (key == "qw.uuid") r.uuid = value;
        else if (key == "qw.dir") r.dir = value;
        else if (key == "qw.part") r.part = LowerAscii(value);
    }
    return r;
}

}  // namespace qw::boottime
