#include "deploy/staging_root.h"

#include "disk/disk_mapping.h"
#include "util/text.h"

namespace qw {

LoaderRootMapping::LoaderRootMapping(Platform& platform, const StagingEntry& staging) : p_(platform), s_(staging) {
    if (s_.loaderDevice.empty()) return;
    DiskMapper disks(p_);
    letter_ = disks.FindFreeDriveLetter();
    if (letter_.empty()) {
        ok_ = false;
        return;
    }
    p_.volumes.DefineRawDosDevice(letter_, s_.loaderDevice);
    // The definition reports nothing; a letter that does not answer reaches no file.
    if (!disks.DriveExists(letter_[0])) {
        p_.volumes.RemoveDosDevice(letter_);
        letter_.clear();
        ok_ = false;
    }
}

LoaderRootMapping::~LoaderRootMapping() {
    if (!letter_.empty()) p_.volumes.RemoveDosDevice(letter_);
}

std::string LoaderRootMapping::Path(const std::string& recorded) const { return s_.Remap(recorded, letter_); }

std::string LoaderRootMapping::File(const std::string& name) const { return Path(s_.loaderRoot + "\\" + name); }

bool LoaderRootMapping::Reachable(const std::string& recorded) const {
    return s_.loaderDevice.empty() || recorded.size() < 2 ||
           !EqualsIgnoreAsciiCase(recorded.substr(0, 2), s_.loaderRoot);
}

bool IsOwnCopy(const std::string& path) {
    const auto slash = path.rfind('\\');
    const std::string name = ToLowerAscii(slash == std::string::npos ? path : path.substr(slash + 1));
    return name.rfind("qwstage", 0) == 0 && name != kRecordFileName;
}

std::string OwnCopyPath(const std::string& recordPath, int number, const char* extension) {
    return recordPath.substr(0, recordPath.rfind('\\') + 1) + "qwstage" + std::to_string(number) + extension;
}

}  // namespace qw
