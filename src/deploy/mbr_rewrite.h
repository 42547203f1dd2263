#pragma once
// Standard boot code for the system disk's MBR, written by the MBR tool: a route that starts
// through the MBR's code (deploy/boot_route.h) needs code that starts the active partition.
#include <cstdint>

#include "disk/disk_mapping.h"
#include "platform/api/platform.h"

namespace qw {

// Writes standard boot code to the system disk (its 0-based storage-stack number) with the MBR
// tool, except on GPT disks. A tool that cannot be prepared only shows the warning box.
// True when the tool ran (and so may have written the code).
bool RewriteMbrCode(Platform& platform, DiskMapper& disks, char systemLetter, const uint8_t& quitRequested);

}  // namespace qw
