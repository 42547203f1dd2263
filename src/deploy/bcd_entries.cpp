#include "deploy/bcd_entries.h"

#include <functional>

#include "catalogue/sevenzip_reader.h"
#include "deploy/run_tool.h"
#include "deploy/store_editor.h"
#include "util/text.h"

namespace qw {

namespace {

// The editor's undo must end even when the user has asked to quit; it takes well under this.
constexpr int32_t kUndoWaitMs = 60000;
// The store as it was before a staging made while another one-time staging is pending.
constexpr const char* kUndoCopyName = "\\Boot\\BCD.qw_";

const char* EntryId(const BootEntry& e) { return e.kind == EntryKind::OneTime ? kReinstallEntryId : kRestoreEntryId; }

BcdInstall Result(BcdResult r) {
    BcdInstall out;
    out.result = r;
    return out;
}

// The editor creates its export with the folder's list, and in a drive's root that lets every
// user change it: the RAM disk would then import whatever they wrote. It exports into TEMP,
// the administrator's own folder that no other user may write, and the copy in the root is
// created with the administrators' list.
bool ExportStoreAdminOnly(Platform& p, const std::function<bool(const std::string&)>& run, const std::string& target) {
    const std::string temp = EnvValue(p, "temp");
    if (temp.empty()) return false;
    const std::string file = temp + "\\qwbcd.tmp";
    DeleteToolFile(p, file);  // an old file would pass for a fresh export
    if (p.files.FileExists(file)) return false;
    (void)run(" /export \"" + file + "\"");
    const bool copied = p.files.FileExists(file) && p.fileOps.CopyFileAdminOnly(file, target);
    DeleteToolFile(p, file);
    return copied && p.files.FileExists(target);
}

}  // namespace

bool OneShotPending(Platform& platform, const LoaderRoot& root, const StagingJournal& journal) {
    return journal.ExistedBefore(RootFile(root.root, kOneShotSet.image.fileName)) &&
           journal.ExistedBefore(RootFile(root.root, kOneShotSet.jobFile)) &&
           platform.files.FileExists(StoreCopyPath(root));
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
    bool ok =
        PrepareStoreEditor(platform, editor) &&
        RunAndWait(platform, StoreEditorCommand(editor) + " /import \"" + copy + "\"", kUndoWaitMs, kShowHidden, noQuit)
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
    const std::string temp = EnvValue(platform, "temp");
    if (temp.empty()) return std::nullopt;
    const std::string file = temp + "\\qwstore.tmp";
    (void)platform.fileOps.SetAttributes(file, kAttrArchive);
    (void)platform.fileOps.DeleteFile(file);
    const StoreEditor editor = LocateStoreEditor(platform);
    const uint8_t noQuit = 0;
    const bool exported =
        PrepareStoreEditor(platform, editor) &&
        RunAndWait(platform, StoreEditorCommand(editor) + " /export \"" + file + "\"", kUndoWaitMs, kShowHidden, noQuit)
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

}  // namespace qw
