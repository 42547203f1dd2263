#pragma once
// Vista and later on UEFI: the set's files go into our folder on the EFI system partition
// (reached under a temporary letter), and the firmware gets an entry of its own: a one-time
// one through BootNext, the lasting one at the end of BootOrder (docs/uefi-boot.md). Windows'
// boot configuration stays as it is; the record keeps the variables from before.
#include "deploy/boot_route.h"

namespace qw {

const BootRoute& UefiFirmwareRoute();

}  // namespace qw
