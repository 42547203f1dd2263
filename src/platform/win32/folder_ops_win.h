#pragma once
// Listings, reporting copies, file times, ini reads and known folders with the wide Win32
// calls; deep paths take the long-path form. And the system's clocks.
#include "platform/api/clock.h"
#include "platform/api/folder_ops.h"

namespace qw::win32 {

class Win32FolderOps : public FolderOps {
public:
    std::optional<std::vector<DirEntry>> List(const std::string& folder) override;
    CopyError CopyReplacing(const std::string& from, const std::string& to) override;
    CopyError MoveReplacing(const std::string& from, const std::string& to) override;
    std::optional<FileTimes> Times(const std::string& file) override;
    // Read with the A function, as the record is written, so code page 936 bytes come back
    // unchanged whatever the system's code page.
    std::string ReadProfileString(const std::string& section, const std::string& key, const std::string& file) override;
    std::string KnownFolderPath(KnownFolder folder) override;
};

class Win32Clock : public Clock {
public:
    uint32_t TickCount() override;
    LocalTime Now() override;
    std::optional<LocalTime> ToLocal(uint64_t fileTimeUtc) override;
};

// "\\?\" + path for a drive path too long for the classic calls; other paths unchanged.
std::wstring LongPathForm(const std::string& path);

}  // namespace qw::win32
