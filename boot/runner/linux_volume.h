#pragma once
// Mounting a partition on Linux: NTFS through /bin/ntfs-3g (FUSE; read-only to look,
// read-write with remove_hiberfile for the drive the contract works on), FAT through the
// kernel's vfat. DOS attributes: NTFS through the xattr system.ntfs_attrib_be (4 bytes,
// big-endian), FAT through FAT_IOCTL_GET/SET_ATTRIBUTES.
#include <memory>
#include <string>

#include "boottime/machine.h"

namespace qw::boottime {

std::unique_ptr<Volume> MountLinuxVolume(const PartitionInfo& partition, bool writable, std::string& why);

// Reaps exited children (the runner is process 1: FUSE daemons end up as its children).
void ReapChildren();

}  // namespace qw::boottime
