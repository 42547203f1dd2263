#pragma once
// Vista and later on BIOS: the boot manager's partition (the one holding \Boot\BCD) holds the
// loader files, the store gets an entry that starts the boot-sector file
// (deploy/bcd_entries.h), and the record an export of the store to go back to.
#include "deploy/boot_route.h"

namespace qw {

const BootRoute& BcdBootSectorRoute();

}  // namespace qw
