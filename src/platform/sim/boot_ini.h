#pragma once
// Reading boot.ini as NTLDR does: [boot loader] default and timeout, and the
// [operating systems] entries (key = boot path, value = quoted title and switches).
#include <optional>
#include <string>
#include <vector>

namespace qw::sim {

struct BootIniEntry {
    std::string title;  // the quoted part of the value, quotes removed
    std::string key;    // an ARC path or a boot-sector file such as "C:\nvldr"
};

struct BootIni {
    std::optional<std::string> defaultKey;
    std::optional<std::string> timeout;
    std::vector<BootIniEntry> entries;
};

// `text` is boot.ini already turned into UTF-8. Section and key names ignore case; lines
// without '=' and comments (';') are skipped.
BootIni ParseBootIni(const std::string& text);

}  // namespace qw::sim
