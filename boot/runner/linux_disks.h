#pragma once
// The PC's disks as Linux shows them: /sys/block (sd*, hd*, nvme*), each disk's partition
// table read from its /dev node, partitions matched to their /dev nodes by start sector,
// and the BIOS order from EDD (the MBR signature the firmware reported for each int 13h
// drive, /sys/firmware/edd/int13_dev8X/mbr_signature); disks EDD does not place come after,
// in the kernel's order.
#include <string>
#include <vector>

#include "boottime/machine.h"

namespace qw::boottime {

std::vector<DiskInfo> LinuxDisks(std::vector<std::string>& notes);

}  // namespace qw::boottime
