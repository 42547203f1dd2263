#pragma once
// The short waits, the time texts and the backup record file bakt.ini.
#include <cstdint>
#include <string>

#include "platform/api/platform.h"

namespace qw {

// Returns after at least `milliseconds` on the platform's tick counter, letting window
// messages through meanwhile; with 0 the messages are let through once. A counter that
// wraps or changes sign ends the wait early rather than late.
void Delay(Platform& p, int32_t milliseconds);

// "2024/01/05  09:07": the stamp stored in bakt.ini.
std::string NowStampText(Clock& clock);
// "2024-1-5 9:7:3"
std::string FormatFileTime(const LocalTime& t);

// The file's creation, last-write and last-access times in local time; all three empty
// when the file cannot be opened.
void GetFileTimeTexts(Platform& p, const std::string& file, std::string& created, std::string& written,
                      std::string& accessed);

// Stores key=value in the section of the record file (created with "[W]", "[S]", "[D]" when
// missing) and keeps the file hidden alone; true when stored.
bool WriteBackupRecord(Platform& p, const std::string& section, const std::string& key, const std::string& value,
                       const std::string& file);
// The stored value; empty when the file, the section or the key is missing.
std::string ReadBackupRecord(Platform& p, const std::string& section, const std::string& key, const std::string& file);

}  // namespace qw
