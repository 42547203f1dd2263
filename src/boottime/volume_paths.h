#pragma once
// DOS paths on a volume whose driver matches names exactly: every name is looked up by
// listing its folder and comparing ignoring case as Windows does (bootjob/name_case.h: the
// letters code page 936 carries; names are UTF-8), an exact match first.
#include <optional>
#include <string>

#include "boottime/volume.h"

namespace qw::boottime {

enum class EntryKind { File, Folder, Any };

// "\Boot\BCD_" -> "Boot/BCD_" as the volume spells it; nullopt when some name is missing
// or the last one is not of the wanted kind.
std::optional<std::string> FindOnVolume(Volume& v, const std::string& dosPath, EntryKind kind = EntryKind::File);

// The volume path for a file that may not exist yet: its folder resolved, its own name as
// found or, when absent, as given. nullopt when the folder is missing.
std::optional<std::string> PathForWrite(Volume& v, const std::string& dosPath);

std::string LowerAscii(std::string s);

}  // namespace qw::boottime
