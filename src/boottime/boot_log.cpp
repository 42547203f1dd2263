#include "boottime/boot_log.h"

#include "boottime/volume_paths.h"

namespace qw::boottime {

void BootLog::Line(const std::string& text) {
    const std::string line = kLogPrefix + text;
    if (console_) console_(line + "\n");
    all_.push_back(line);
    pending_.push_back(line);
}

bool BootLog::FlushTo(Volume& v, const std::string& dosPath) {
    if (pending_.empty()) return true;
    const auto path = PathForWrite(v, dosPath);
    if (!path) return false;
    std::string bytes;
    for (const auto& l : pending_) bytes += l + "\r\n";
    if (!v.Write(*path, bytes, true)) return false;
    pending_.clear();
    return true;
}

}  // namespace qw::boottime
