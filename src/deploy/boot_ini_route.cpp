#include "deploy/boot_ini_route.h"

#include <sstream>

#include "deploy/boot_ini_entries.h"
#include "deploy/record_keeper.h"
#include "deploy/stage_text.h"
#include "util/text.h"

namespace qw {

namespace {

// NTLDR opens a boot-sector file on its own partition whatever letter its line gives; the
// Windows drive's letter stays where that is the partition, else "C:", NTLDR's own name for
// it, rather than a letter that exists only during the staging.
std::string KeyDrive(const RouteStaging& s) {
    return EqualsIgnoreAsciiCase(s.root.root, s.systemDrive) ? s.systemDrive : "C:";
}

bool WriteBootIni(Platform& p, const std::string& ini, const std::string& bytes, uint32_t attributes) {
    (void)p.fileOps.SetAttributes(ini, kAttrArchive);
    const bool written = p.fileOps.WriteFile(ini, bytes);
    (void)p.fileOps.SetAttributes(ini, attributes);
    return written && p.fileOps.ReadFile(ini) == bytes;
}

// boot.ini without this staging's lines: its loader's line gone, and the default and menu time
// back where they still hold what the staging wrote. Everything else stays as it is now.
std::string WithoutStagingLines(const std::string& text, const StagingEntry& s) {
    std::istringstream in(text);
    std::string out, section;
    for (std::string raw; std::getline(in, raw);) {
        std::string line = raw;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            section = ToLowerAscii(line.substr(1, line.find(']') - 1));
        } else if (const auto eq = line.find('='); eq != std::string::npos) {
            const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (section == "operating systems" && EqualsIgnoreAsciiCase(key, s.loaderKey)) continue;
            if (section == "boot loader" && EqualsIgnoreAsciiCase(key, "default") && !s.lasting &&
                EqualsIgnoreAsciiCase(value, s.loaderKey)) {
                if (!s.previousDefault) continue;
                line = key + "=" + *s.previousDefault;
            }
            if (section == "boot loader" && EqualsIgnoreAsciiCase(key, "timeout") && value == s.menuSeconds) {
                if (!s.previousTimeout) continue;
                line = key + "=" + *s.previousTimeout;
            }
        }
        out += line + "\r\n";
    }
    return out;
}

class BootIni final : public BootRoute {
public:
    RouteId Id() const override { return RouteId::BootIni; }
    int RecordedGeneration() const override { return 5; }

    LoaderRootPlan PlanLoaderRoot(Platform& platform, DiskMapper& disks, char systemLetter) const override {
        return qw::PlanLoaderRoot(platform, disks, systemLetter, BootFileMarks{{"\\boot.ini", "\\ntldr"}, true});
    }
    const char* NoBootFilesText() const override { return stage_text::kNoBootIni; }
    std::optional<RootRoom> LoaderRootRoom(Platform& platform, DiskMapper& disks, const PayloadSet& set,
                                           char systemLetter) const override {
        // NTLDR starts the loader itself: no boot-sector file; boot.ini's copy is small.
        return RoomOnPlannedRoot(platform, disks, set, PlanLoaderRoot(platform, disks, systemLetter), {});
    }

    RouteFailure LayDownSet(RouteStaging& s) const override {
        return qw::LayDownSet(s.platform, *s.entry.set, s.root.root, false, s.journal) ? RouteFailure::SetNotLaidDown
                                                                                       : RouteFailure::None;
    }

    // Keeps boot.ini as it is in a copy of its own and notes its values.
    RouteFailure NoteUndo(RouteStaging& s) const override {
        Platform& p = s.platform;
        const std::string bootIni = s.root.root + "\\boot.ini";
        StagingEntry& e = s.record.entry();
        e.configFile = bootIni;
        e.loaderKey = RootFile(KeyDrive(s), s.entry.set->loader.fileName);
        if (const auto bytes = p.fileOps.ReadFile(bootIni)) {
            e.configCopy = s.record.OwnCopy(".ini");
            e.configAttributes = p.fileOps.GetAttributes(bootIni).value_or(kAttrArchive);
            e.previousTimeout = IniValue(*bytes, "boot loader", "timeout");
            e.previousDefault = IniValue(*bytes, "boot loader", "default");
            (void)DeleteOwnFile(p, e.configCopy);
            if (!p.fileOps.WriteFileAdminOnly(e.configCopy, *bytes) || p.fileOps.ReadFile(e.configCopy) != bytes)
                return RouteFailure::RecordFailed;
            (void)p.fileOps.SetAttributes(e.configCopy, kAttrHidden | kAttrSystem | kAttrArchive);
        }
        e.configChanged = true;
        s.record.Save();
        return s.record.Ok() ? RouteFailure::None : RouteFailure::RecordFailed;
    }

    // boot.ini and its copies are in the journal: a rollback puts them back with the files.
    RouteFailure AddEntry(RouteStaging& s) const override {
        return InstallBootIniEntry(s.platform, s.root.root, s.entry, s.journal, KeyDrive(s))
                   ? RouteFailure::None
                   : RouteFailure::EntryFailed;
    }

    // boot.ini as left, read through the loader root's letter, so that a cancel can tell
    // whether anyone changed it since. The record's completion writes it.
    RouteFailure KeepUndo(RouteStaging& s) const override {
        s.record.NoteContents();
        StagingEntry& e = s.record.entry();
        if (!e.configFile.empty()) e.configAfter = Checksum(s.platform.fileOps.ReadFile(e.configFile).value_or(""));
        return RouteFailure::None;
    }

    bool PutBack(Platform&, const std::string&) const override { return true; }
    bool NeedsMbrCode() const override { return true; }

    // boot.ini as before the staging: the saved copy when nobody changed the file since the
    // staging, else only the staging's own lines taken out, so later changes of the user stand.
    // boot.ini lies on the loader root, which may be reached through a temporary letter again.
    ConfigUndo UndoConfig(Platform& p, const StagingEntry& s, const LoaderRootMapping& root) const override {
        const std::string ini = root.Path(s.configFile);
        const auto current = p.fileOps.ReadFile(ini);
        const auto copy = s.configCopy.empty() ? std::nullopt : p.fileOps.ReadFile(s.configCopy);
        if (copy && (!current || Checksum(*current) == s.configAfter))
            return {WriteBootIni(p, ini, *copy, s.configAttributes ? s.configAttributes : kAttrArchive), false};
        if (!current) return {false, false};
        const std::string edited = WithoutStagingLines(*current, s);
        if (edited == *current) return {true, true};
        const uint32_t attributes = p.fileOps.GetAttributes(ini).value_or(kAttrArchive);
        return {WriteBootIni(p, ini, edited, attributes), true};
    }
    // Every write of boot.ini is read back: a menu put back holds no entry of the program.
    bool OneTimeEntryGone(Platform&) const override { return true; }
    std::string ConfigText(const StagingEntry& s) const override { return s.configFile; }
};

}  // namespace

const BootRoute& BootIniRoute() {
    static const BootIni route;
    return route;
}

}  // namespace qw
