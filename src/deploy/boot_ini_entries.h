#pragma once
// The XP family's boot menu: the entry's lines written into boot.ini, with the copy the
// one-shot RAM disk puts back.
#include <string>

#include "deploy/boot_entries.h"
#include "deploy/staging_journal.h"
#include "platform/api/platform.h"

namespace qw {

// WritePrivateProfileString on an existing file: 1 when written, 0 when the file does not
// exist or the write fails (nothing changes then).
int WriteIniValue(Platform& platform, const std::string& section, const std::string& key, const std::string& value,
                  const std::string& file);

// Adds the entry to root\boot.ini after copying it to boot.in_ (one-time) or boot.rv
// (lasting), root being the partition NTLDR starts from. The entry's line names the loader
// as keyDrive + "\nvldr" (empty: the root's own letter); NTLDR opens it on its own partition
// whatever the letter. Both files are remembered in the journal first. False when a write did not take
// or a one-time entry is left without the copy its RAM disk restores. While a one-time
// staging is pending its boot.in_ is kept (it holds the menu from before it), and a lasting
// entry is written into that copy as well, so that it outlives the pending job's boot.
[[nodiscard]] bool InstallBootIniEntry(Platform& platform, const std::string& root, const BootEntry& entry,
                                       StagingJournal& journal, const std::string& keyDrive = "");

}  // namespace qw
