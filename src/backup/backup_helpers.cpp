#include "backup/backup_helpers.h"

#include <cstdio>

namespace qw {

void Delay(Platform& p, int32_t milliseconds) {
    const uint32_t start = p.clock.TickCount();
    for (;;) {
        p.processes.PumpMessages();
        const uint32_t now = p.clock.TickCount();
        const int32_t elapsed = static_cast<int32_t>(now - start);
        if (!(elapsed < milliseconds && static_cast<int32_t>(start) <= static_cast<int32_t>(now))) return;
        // Asleep until a message comes or the time is up: a download's second-long polls
        // would otherwise keep a core busy from start to end.
        p.processes.WaitForMessages(static_cast<uint32_t>(milliseconds - elapsed));
    }
}

std::string NowStampText(Clock& clock) {
    const LocalTime t = clock.Now();
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d  %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
    return text;
}

std::string FormatFileTime(const LocalTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

void GetFileTimeTexts(Platform& p, const std::string& file, std::string& created, std::string& written,
                      std::string& accessed) {
    created.clear();
    written.clear();
    accessed.clear();
    const auto times = p.folders.Times(file);
    if (!times) return;
    const auto text = [&p](uint64_t t) {
        const auto local = p.clock.ToLocal(t);
        return local ? FormatFileTime(*local) : std::string();
    };
    created = text(times->created);
    written = text(times->written);
    accessed = text(times->accessed);
}

bool WriteBackupRecord(Platform& p, const std::string& section, const std::string& key, const std::string& value,
                       const std::string& file) {
    if (!p.files.FileExists(file)) {
        if (!p.fileOps.WriteFile(file, "[W]\r\n[S]\r\n[D]\r\n")) return false;
        (void)p.fileOps.SetAttributes(file, kAttrHidden);
    }
    if (!p.files.FileExists(file)) return false;
    if (!p.fileOps.SetAttributes(file, kAttrHidden)) return false;
    bool stored = p.fileOps.WriteProfileString(section, key, value, file);
    if (!stored) {
        // Some systems write the profile anew and refuse to replace a hidden file that way:
        // written unhidden, the record is hidden again right after.
        (void)p.fileOps.SetAttributes(file, kAttrArchive);
        stored = p.fileOps.WriteProfileString(section, key, value, file);
    }
    (void)p.fileOps.SetAttributes(file, kAttrHidden);
    return stored;
}

std::string ReadBackupRecord(Platform& p, const std::string& section, const std::string& key, const std::string& file) {
    return p.folders.ReadProfileString(section, key, file);
}

}  // namespace qw
