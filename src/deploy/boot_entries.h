#pragma once
// The boot entry a staging adds: what it is called, how long the menu waits, and which
// payload set it starts. How it gets into the boot path is the route's (deploy/boot_route.h).
#include <string>

#include "deploy/payloads.h"

namespace qw {

inline const char* const kReinstallEntryId = "{B3CA8E0F-B903-4D4D-BB12-69359F196E93}";
inline const char* const kRestoreEntryId = "{B3CA8E0F-B903-4D4D-BB12-69359F196E95}";

enum class EntryKind {
    OneTime,  // the default for one boot; the one-shot RAM disk puts the old menu back
    Lasting,  // the restore entry: added to the menu, never the default, stays
};

struct BootEntry {
    EntryKind kind = EntryKind::OneTime;
    std::string title;        // the menu text
    std::string menuSeconds;  // "3", or the backup page's seconds for the restore entry
    const PayloadSet* set = &kOneShotSet;
};

}  // namespace qw
