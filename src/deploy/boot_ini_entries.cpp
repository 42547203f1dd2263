#include "deploy/boot_ini_entries.h"

namespace qw {

int WriteIniValue(Platform& platform, const std::string& section, const std::string& key, const std::string& value,
                  const std::string& file) {
    if (!platform.files.FileExists(file)) return 0;
    return platform.fileOps.WriteProfileString(section, key, value, file) ? 1 : 0;
}

namespace {

// Writes the entry's lines into one boot.ini-style file; the number of values written.
int WriteBootIniLines(Platform& platform, const BootEntry& entry, const std::string& loader, const std::string& file) {
    int written = WriteIniValue(platform, "boot loader", "timeout", entry.menuSeconds, file);
    if (entry.kind == EntryKind::OneTime) written += WriteIniValue(platform, "boot loader", "default", loader, file);
    written += WriteIniValue(platform, "operating systems", loader, entry.title, file);
    return written;
}

int BootIniLineCount(const BootEntry& entry) { return entry.kind == EntryKind::OneTime ? 3 : 2; }

}  // namespace

bool InstallBootIniEntry(Platform& platform, const std::string& systemDrive, const BootEntry& entry,
                         StagingJournal& journal, const std::string& keyDrive) {
    const std::string bootIni = systemDrive + "\\boot.ini";
    const std::string pendingCopy = systemDrive + "\\boot.in_";
    const std::string copy = entry.kind == EntryKind::OneTime ? pendingCopy : systemDrive + "\\boot.rv";
    const std::string loader = (keyDrive.empty() ? systemDrive : keyDrive) + "\\" + entry.set->loader.fileName;
    journal.Remember(copy);
    journal.Remember(bootIni);
    // An earlier one-time staging waits for its boot: its copy holds the menu from before it,
    // which is the one to go back to, whatever the file's attributes.
    const bool pending = journal.ExistedBefore(RootFile(systemDrive, kOneShotSet.image.fileName)) &&
                         journal.ExistedBefore(RootFile(systemDrive, kOneShotSet.jobFile)) &&
                         journal.ExistedBefore(pendingCopy);

    if (!(entry.kind == EntryKind::OneTime && pending)) {
        // A stale copy without a pending job is replaced, protected or not: the RAM disk would
        // otherwise put an old menu back.
        (void)platform.fileOps.SetAttributes(copy, kAttrArchive);
        (void)platform.fileOps.CopyFileAdminOnly(bootIni, copy);
    }
    // Without any copy the RAM disk could not put the menu back and the PC would keep
    // starting the deleted loader.
    if (entry.kind == EntryKind::OneTime && !platform.files.FileExists(copy)) return false;
    (void)platform.fileOps.SetAttributes(bootIni, kAttrArchive);
    int written = WriteBootIniLines(platform, entry, loader, bootIni);
    int expected = BootIniLineCount(entry);
    (void)platform.fileOps.SetAttributes(bootIni, kAttrProtected);

    if (entry.kind == EntryKind::Lasting && pending) {
        journal.Remember(pendingCopy);
        const uint32_t attributes = platform.fileOps.GetAttributes(pendingCopy).value_or(kAttrArchive);
        (void)platform.fileOps.SetAttributes(pendingCopy, kAttrArchive);
        written += WriteBootIniLines(platform, entry, loader, pendingCopy);
        expected += BootIniLineCount(entry);
        (void)platform.fileOps.SetAttributes(pendingCopy, attributes);
    }
    return written == expected;
}

}  // namespace qw
