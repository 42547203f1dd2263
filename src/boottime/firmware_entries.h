#pragma once
// The UEFI firmware variables a set's start changes, over a Machine: our Boot#### entries are
// known by the file they start (compared as FAT compares), never by their number alone.
// Every change and every refusal is logged.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boottime/boot_log.h"
#include "boottime/machine.h"

namespace qw::boottime {

// The Boot#### numbers whose load option starts `file` ("\EFI\qingwei\once\shimx64.efi").
std::vector<uint16_t> EntriesStarting(Machine& m, const std::string& file, BootLog& log);

// Points BootNext at an entry starting `file` (BootCurrent's first, when it is one), so that
// the next start comes back; false (logged) when none is found or the write fails.
bool PointBootNextAt(Machine& m, const std::string& file, BootLog& log);

// Deletes BootNext when it names an entry starting `file`, then every such entry, taking its
// number out of BootOrder. Nothing else is touched.
void RemoveEntriesStarting(Machine& m, const std::string& file, BootLog& log);

}  // namespace qw::boottime
