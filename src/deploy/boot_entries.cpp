#include "deploy/boot_entries.h"

#include <functional>

#include "catalogue/sevenzip_reader.h"
#include "deploy/store_editor.h"
#include "util/text.h"

namespace qw {

namespace {

constexpr uint32_t kStillActive = 259;
// The editor's undo must end even when the user has asked to quit; it takes well under this.
constexpr int32_t kUndoWaitMs = 60000;
// The store as it was before a staging made while another one-time staging is pending.
constexpr const char* kUndoCopyName = "\\Boot\\BCD.qw_";

std::string ProgramOf(const std::string& commandLine) {
    const auto b = commandLine.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    if (commandLine[b] == '"') {
        const auto e = commandLine.find('"', b + 1);
        return commandLine.substr(b + 1, e == std::string::npos ? std::string::npos : e - b - 1);
    }
    const auto e = commandLine.find(' ', b);
    return commandLine.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

std::string Env(Platform& p, const char* name) { return p.env.Get(name).value_or(""); }

std::string MbrToolPath(Platform& p) { return Env(p, "temp") + "\\" + kMbrToolPayload.fileName; }

const char* EntryId(const BootEntry& e) { return e.kind == EntryKind::OneTime ? kReinstallEntryId : kRestoreEntryId; }

BcdInstall Result(BcdResult r) {
    BcdInstall out;
    out.result = r;
    return out;
}

void DeleteTool(Platform& p, const std::string& path) {
    (void)p.fileOps.SetAttributes(path, kAttrArchive);
    (void)p.fileOps.DeleteFile(path);
}

// The editor creates its export with the folder's list, and in a drive's root that lets every
// user change it: the RAM disk would then import whatever they wrote. It exports into TEMP,
// the administrator's own folder that no other user may write, and the copy in the root is
// created with the administrators' list.
bool ExportStoreAdminOnly(Platform& p, const std::function<bool(const std::string&)>& run, const std::string& target) {
    const std::string temp = Env(p, "temp");
    if (temp.empty()) return false;
    const std::string file = temp + "\\qwbcd.tmp";
    DeleteTool(p, file);  // an old file would pass for a fresh export
    if (p.files.FileExists(file)) return false;
    (void)run(" /export \"" + file + "\"");
    const bool copied = p.files.FileExists(file) && p.fileOps.CopyFileAdminOnly(file, target);
    DeleteTool(p, file);
    return copied && p.files.FileExists(target);
}

}  // namespace

bool OneShotPending(Platform& platform, const LoaderRoot& root, const StagingJournal& journal) {
    return journal.ExistedBefore(RootFile(root.root, kOneShotSet.image.fileName)) &&
           journal.ExistedBefore(RootFile(root.root, kOneShotSet.jobFile)) &&
           platform.files.FileExists(StoreCopyPath(root));
}

RunResult RunAndWait(Platform& platform, const std::string& commandLine, int32_t waitMs, int showMode,
                     const uint8_t& quitRequested) {
    RunResult r;
    const std::string folder = FolderPartWithSlash(ProgramOf(commandLine));
    if (!folder.empty() && platform.files.FolderExists(folder)) (void)platform.processes.SetCurrentDirectory(folder);

    if (auto process = platform.processes.Start(commandLine, showMode)) {
        r.started = true;
        if (waitMs == kWaitForever) {
            while (!quitRequested) {
                r.finished = process->Wait(100);
                platform.processes.PumpMessages();
                if (r.finished) break;
            }
        } else {
            r.finished = process->Wait(static_cast<uint32_t>(waitMs));
        }
        r.exitCode = r.finished ? process->ExitCode() : kStillActive;
    }
    if (const std::string windows = Env(platform, "windir"); !windows.empty())
        (void)platform.processes.SetCurrentDirectory(FolderPartWithSlash(windows));
    return r;
}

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

std::optional<LoaderRoot> ChooseLoaderRoot(Platform& platform, DiskMapper& disks, const std::string& systemDrive,
                                           const PayloadSet& set, StagingJournal& journal, bool* jobNotMoved,
                                           int generation) {
    const char letter = systemDrive.empty() ? '\0' : systemDrive[0];
    const LoaderRootPlan plan = PlanLoaderRoot(platform, disks, letter, generation);
    LoaderRoot root;
    switch (plan.kind) {
        case LoaderRootKind::SystemRoot:
            return LoaderRoot{systemDrive, false};
        case LoaderRootKind::Lettered:
            root = LoaderRoot{plan.root, false};
            break;
        case LoaderRootKind::TempLetter:
            root = LoaderRoot{disks.FindFreeDriveLetter(), true};
            if (root.root.empty()) return std::nullopt;
            platform.volumes.DefineRawDosDevice(root.root, plan.device);
            // The definition reports nothing; a letter that does not answer would scatter the files.
            if (!disks.DriveExists(root.root[0])) {
                ReleaseLoaderRoot(platform, root);
                return std::nullopt;
            }
            break;
        case LoaderRootKind::NoDiskNumber:
        case LoaderRootKind::NoFreeLetter:
        case LoaderRootKind::LetterFailed:
        case LoaderRootKind::NoBootManager:
            return std::nullopt;
    }
    const std::string from = RootFile(systemDrive, set.jobFile);
    const std::string to = RootFile(root.root, set.jobFile);
    journal.Remember(to);
    // An earlier run's job there (protected when lasting) goes first: a copy that then
    // fails must not leave the old job to pass for this one.
    (void)platform.fileOps.SetAttributes(to, kAttrArchive);
    (void)platform.fileOps.DeleteFile(to);
    (void)platform.fileOps.CopyFileAdminOnly(from, to);
    (void)platform.fileOps.DeleteFile(from);
    // A job left in the old place would be a second one; one missing in the new place none.
    // The root is still returned: the caller's undo needs its letter to put the files back.
    if (jobNotMoved) *jobNotMoved = platform.files.FileExists(from) || !platform.files.FileExists(to);
    return root;
}

void ReleaseLoaderRoot(Platform& platform, const LoaderRoot& root) {
    if (root.tempLetter) platform.volumes.RemoveDosDevice(root.root);
}

std::string StoreCopyPath(const LoaderRoot& root) { return root.root + "\\Boot\\BCD_"; }

std::string UndoCopyPath(const LoaderRoot& root) { return root.root + kUndoCopyName; }

BcdInstall InstallBcdEntry(Platform& platform, DiskMapper& disks, const BootEntry& entry, const LoaderRoot& root,
                           StagingJournal& journal, const uint8_t& quitRequested) {
    const PayloadSet& set = *entry.set;
    const auto filesPresent = [&] {
        for (const char* name : {set.image.fileName, set.jobFile, set.loader.fileName, set.bootSector.fileName})
            if (!platform.files.FileExists(RootFile(root.root, name))) return false;
        return true;
    };
    if (!filesPresent()) return Result(BcdResult::FilesMissing);
    const std::string device = disks.GetDosDeviceTarget(root.root);
    if (device.empty()) return Result(BcdResult::NoDevice);
    const StoreEditor editor = LocateStoreEditor(platform);
    if (!PrepareStoreEditor(platform, editor)) {
        ReleaseStoreEditor(platform, editor);
        return Result(BcdResult::EditorNotReady);
    }

    const std::string copy = StoreCopyPath(root);
    const std::string e = StoreEditorCommand(editor);
    const auto run = [&](const std::string& args) {
        return RunAndWait(platform, e + args, kWaitForever, kShowHidden, quitRequested).Succeeded();
    };
    BcdInstall out;
    const bool pending = OneShotPending(platform, root, journal);
    // The pending staging's copy is older than this staging, so an undo needs one of its own.
    out.undoCopy = pending ? UndoCopyPath(root) : copy;
    // The lasting entry's RAM disk restores nothing, so its fresh copy serves only an undo;
    // left behind, a later one-time staging could take it for a pending one's.
    out.ownUndoCopy = pending || entry.kind == EntryKind::Lasting;
    // An old file would pass for a fresh export, so it goes first (the journal keeps it).
    journal.Remember(out.undoCopy);
    (void)platform.fileOps.SetAttributes(out.undoCopy, kAttrArchive);
    (void)platform.fileOps.DeleteFile(out.undoCopy);
    if (!ExportStoreAdminOnly(platform, run, out.undoCopy)) {
        ReleaseStoreEditor(platform, editor);
        return Result(BcdResult::ExportFailed);
    }
    const std::string id = EntryId(entry);
    out.storeChanged = true;
    const auto addEntry = [&](const std::string& store) {
        // A re-run finds the entry already created under its fixed identifier; the commands
        // that follow name the identifier, so they decide whether the entry is right.
        (void)run(store + " /create " + id + " /d \"" + entry.title + "\" /application bootsector");
        bool ok = run(store + " /set " + id + " path \\" + set.loader.fileName + ".mbr") &&
                  run(store + " /displayorder " + id + " /addlast") && run(store + " /timeout " + entry.menuSeconds) &&
                  run(store + " /set " + id + " device partition=" + device);
        // The entry becomes the default only once it is complete: should both this staging
        // and its undo fail, the PC still starts the old default.
        if (ok && entry.kind == EntryKind::OneTime) ok = run(store + " /default " + id);
        return ok;
    };
    bool ok = addEntry("");
    if (ok && pending && entry.kind == EntryKind::Lasting) {
        journal.Remember(copy);
        ok = addEntry(" /store " + copy);
    }
    ReleaseStoreEditor(platform, editor);
    if (!ok)
        out.result = BcdResult::CommandFailed;
    else if (!filesPresent())
        out.result = BcdResult::FilesMissing;
    return out;
}

bool ImportStoreCopy(Platform& platform, const std::string& copy) {
    const StoreEditor editor = LocateStoreEditor(platform);
    const uint8_t noQuit = 0;
    bool ok = PrepareStoreEditor(platform, editor) &&
              RunAndWait(platform, StoreEditorCommand(editor) + " /import \"" + copy + "\"", kUndoWaitMs,
                         kShowHidden, noQuit)
                  .Succeeded();
    ReleaseStoreEditor(platform, editor);
    return ok;
}

bool DeleteStoreEntry(Platform& platform, const std::string& id, bool wasDefault) {
    const StoreEditor editor = LocateStoreEditor(platform);
    const uint8_t noQuit = 0;
    if (!PrepareStoreEditor(platform, editor)) {
        ReleaseStoreEditor(platform, editor);
        return false;
    }
    const auto run = [&](const std::string& args) {
        return RunAndWait(platform, StoreEditorCommand(editor) + args, kUndoWaitMs, kShowHidden, noQuit);
    };
    const bool deleted = run(" /delete " + id + " /f").Succeeded();
    // The boot manager falls back on no entry of its own when its default is gone.
    bool ok = !deleted || !wasDefault || run(" /default {current}").Succeeded();
    // Whether it is gone: a store that still lists it answers the query.
    const RunResult query = run(" /enum " + id);
    ok = ok && query.started && query.finished && query.exitCode != 0;
    ReleaseStoreEditor(platform, editor);
    return ok;
}

std::optional<bool> StoreHasEntry(Platform& platform, const std::string& id) {
    const StoreEditor editor = LocateStoreEditor(platform);
    const uint8_t noQuit = 0;
    std::optional<bool> out;
    if (PrepareStoreEditor(platform, editor)) {
        const RunResult r =
            RunAndWait(platform, StoreEditorCommand(editor) + " /enum " + id, kUndoWaitMs, kShowHidden, noQuit);
        if (r.started && r.finished) out = r.exitCode == 0;
    }
    ReleaseStoreEditor(platform, editor);
    return out;
}

std::optional<std::string> StoreHash(Platform& platform) {
    const std::string temp = Env(platform, "temp");
    if (temp.empty()) return std::nullopt;
    const std::string file = temp + "\\qwstore.tmp";
    (void)platform.fileOps.SetAttributes(file, kAttrArchive);
    (void)platform.fileOps.DeleteFile(file);
    const StoreEditor editor = LocateStoreEditor(platform);
    const uint8_t noQuit = 0;
    const bool exported = PrepareStoreEditor(platform, editor) &&
                          RunAndWait(platform, StoreEditorCommand(editor) + " /export \"" + file + "\"", kUndoWaitMs,
                                     kShowHidden, noQuit)
                              .Succeeded();
    ReleaseStoreEditor(platform, editor);
    std::optional<std::string> bytes = exported ? platform.fileOps.ReadFile(file) : std::nullopt;
    (void)platform.fileOps.DeleteFile(file);
    if (!bytes) return std::nullopt;
    constexpr size_t kHiveHeader = 4096;
    if (bytes->rfind("regf", 0) == 0 && bytes->size() > kHiveHeader) return Sha256Hex(bytes->substr(kHiveHeader));
    return Sha256Hex(*bytes);
}

void DiscardUndoCopy(Platform& platform, const BcdInstall& install) {
    if (!install.ownUndoCopy) return;
    (void)platform.fileOps.SetAttributes(install.undoCopy, kAttrArchive);
    (void)platform.fileOps.DeleteFile(install.undoCopy);
}

bool RewriteMbrCode(Platform& platform, DiskMapper& disks, char systemLetter, const uint8_t& quitRequested) {
    if (disks.IsGptVolume(systemLetter)) return false;
    // The tool takes the storage stack's disk number (\\.\PhysicalDriveN), not the imaging
    // tool's, which counts in the firmware's order.
    const std::string disk = disks.GetVolumeDiskNumber(systemLetter);
    if (disk == "nil") return false;
    const std::string tool = MbrToolPath(platform);
    if (Env(platform, "temp").empty() || !PrepareTool(platform, kMbrToolPayload, tool, true)) {
        platform.dialogs.ShowMessage("信息：", "提示：程序加载库文件失败，请检查当前系统用户权限！",
                                     MessageIcon::Warning);
        return false;
    }
    const RunResult run = RunAndWait(platform, "\"" + tool + "\" " + disk + " /mbr /noback /y",
                                     kWaitForever, kShowHidden, quitRequested);
    DeleteTool(platform, tool);
    return run.started;
}

}  // namespace qw
