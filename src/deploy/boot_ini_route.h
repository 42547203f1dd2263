#pragma once
// The XP family's route: NTLDR's partition holds the loader files, boot.ini gets the entry
// (deploy/boot_ini_entries.h) and the record a copy of boot.ini to go back to.
#include "deploy/boot_route.h"

namespace qw {

const BootRoute& BootIniRoute();

}  // namespace qw
