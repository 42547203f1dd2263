#pragma once
// What GRUB tells the runner on the kernel command line: which set booted
// (qw.set=one-shot or qw.set=restore-entry), the RAM-disk image it found (qw.image=/Novari.ima
// or /RV.ima) and the file system it found it on (qw.uuid=..., optional). A UEFI start names
// the set's folder on the EFI system partition instead (qw.dir=/EFI/qingwei/once) and, when
// GRUB could tell, that partition's GPT unique GUID (qw.part=...).
#include <string>

namespace qw::boottime {

struct BootRequest {
    std::string set;    // "one-shot", "restore-entry", or whatever was given
    std::string image;  // "/Novari.ima"
    std::string uuid;
    std::string dir;    // "/EFI/qingwei/once" as given; empty on a BIOS start
    std::string part;   // lower case; empty when not given
};

BootRequest ParseKernelCommandLine(const std::string& cmdline);

}  // namespace qw::boottime
