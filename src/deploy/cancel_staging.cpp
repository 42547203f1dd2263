#include "deploy/cancel_staging.h"

#include <algorithm>
#include <sstream>

#include "catalogue/sevenzip_reader.h"
#include "bootjob/uefi_names.h"
#include "deploy/boot_route.h"
#include "deploy/record_keeper.h"
#include "deploy/staging_root.h"
#include "util/text.h"

namespace qw {

namespace {

using namespace cancel_text;

bool Exists(Platform& p, const std::string& path) { return p.files.FileExists(path); }

// A one-time staging whose boot took its job: the RAM disk deletes the job file and itself.
// nullopt when the loader root cannot be reached to tell.
std::optional<bool> Consumed(Platform& p, const StagingEntry& s) {
    // A cancel that stopped half-way left it for the next cancel to finish.
    if (!s.complete || s.lasting || s.configUndone) return false;
    LoaderRootMapping root(p, s);
    if (!root.ok()) return std::nullopt;
    return !Exists(p, root.File(s.jobFile)) && !Exists(p, root.File(s.imageFile));
}

// The files whose absence tells that the boot took the job (see Consumed); their names are
// paths below the loader root.
bool IsConsumptionMarker(const StagingEntry& s, const std::string& path) {
    const auto endsWith = [&path](const std::string& name) {
        const std::string tail = "\\" + name;
        return path.size() > tail.size() && EqualsIgnoreAsciiCase(path.substr(path.size() - tail.size()), tail);
    };
    return endsWith(s.jobFile) || endsWith(s.imageFile);
}

// Removes the record and the copies only it needs.
// The record goes last, so that a copy left by a failure is still found by the next look.
bool RemoveRecord(Platform& p, const std::string& path, const StagingRecord& record) {
    bool ok = true;
    for (const auto& s : record.stagings)
        if (IsOwnCopy(s.configCopy)) ok &= DeleteOwnFile(p, s.configCopy);
    return ok && DeleteRecordFiles(p, path);
}

// What the cancel met on its way, for its message.
struct CancelNotes {
    bool keptLaterChanges = false;  // the configuration was changed since: only own entries went
    std::vector<std::string> changedFiles;
};

// The route's undo of the staging's boot configuration, once.
bool UndoConfig(Platform& p, const BootRoute& route, const StagingEntry& s, const LoaderRootMapping& root,
                CancelNotes& notes) {
    if (!s.configChanged || s.configUndone) return true;
    const ConfigUndo undo = route.UndoConfig(p, s, root);
    notes.keptLaterChanges |= undo.keptLaterChanges;
    return undo.back;
}

// A file directly in the root of the staging's loader or Windows drive, or in its \Boot folder:
// where the staging writes. A path elsewhere is no file of a staging, whatever a record says.
bool InStagingRoots(const StagingEntry& s, const std::string& path) {
    // UEFI: anything in our folder on the ESP.
    const std::string ours = s.loaderRoot + bootjob::kUefiFolder + "\\";
    if (s.uefi && s.loaderRoot.size() == 2 && path.size() > ours.size() &&
        EqualsIgnoreAsciiCase(path.substr(0, ours.size()), ours) && path.find("\\..", ours.size() - 1) == std::string::npos)
        return true;
    for (const std::string& root : {s.loaderRoot, s.systemRoot}) {
        if (root.size() != 2 || path.size() < 4 || !EqualsIgnoreAsciiCase(path.substr(0, 3), root + "\\")) continue;
        std::string rest = path.substr(3);
        if (rest.size() > 5 && EqualsIgnoreAsciiCase(rest.substr(0, 5), "Boot\\")) rest = rest.substr(5);
        if (!rest.empty() && rest.find('\\') == std::string::npos) return true;
    }
    return false;
}

// The bytes the newest staging that wrote the file left in it; empty when none noted them.
std::string ExpectedHash(const StagingRecord& record, const std::string& path) {
    for (auto it = record.stagings.rbegin(); it != record.stagings.rend(); ++it)
        for (const auto& f : it->files)
            if (EqualsIgnoreAsciiCase(f.path, path) && !f.hash.empty()) return f.hash;
    return "";
}

std::string HashNow(Platform& p, const std::string& path) { return StagedFileHash(p, path); }

// Deletes a file the staging wrote while it still holds what the staging left; a file
// changed since is the user's now and stays (noted). False when the delete failed.
bool DeleteIfUnchanged(Platform& p, const std::string& path, const std::string& expected, bool unnoted,
                       CancelNotes& notes) {
    if (!Exists(p, path)) return true;
    if (!unnoted && HashNow(p, path) != expected) {
        notes.changedFiles.push_back(path);
        return true;
    }
    return DeleteOwnFile(p, path);
}

CancelOutcome Failure(const std::string& reason) {
    return {CancelResult::Failed, std::string(kCouldNotCancel) + reason};
}

}  // namespace

std::string FlowTitle(const std::string& flow) {
    if (flow == "reinstall") return "重装系统";
    if (flow == "restore") return "还原系统";
    if (flow == "backup") return "备份系统";
    if (flow == "restore-entry") return "安装一键还原启动菜单项";
    return flow;
}

PendingStagings FindPendingStagings(Platform& p) {
    PendingStagings out;
    std::optional<StagingRecord> record;
    for (const auto& path : FindRecordPaths(p)) {
        RecordLook look = LookAtRecord(p, path);
        if (look.trust == RecordLook::Trust::Trusted) {
            out.recordPath = path;
            record = std::move(look.record);
            break;
        }
        // A record of ours that this version cannot read is still ours: it is reported.
        if (look.trust == RecordLook::Trust::Unreadable && out.recordPath.empty()) out.recordPath = path;
        if (look.trust == RecordLook::Trust::Unverified && out.recordPath.empty()) {
            out.recordPath = path;
            out.unverified = true;
        }
        out.ignored |= look.trust == RecordLook::Trust::Foreign;
    }
    if (!record) {
        out.unreadable = !out.recordPath.empty() && !out.unverified;
        if (!out.recordPath.empty()) out.ignored = false;
        return out;
    }
    out.ignored = false;
    // Settled: there was a one-time job, and the boot took every one. A lasting entry beside
    // it stays in the menu, and in the record, so that it can still be removed.
    bool anyOneTime = false, allTaken = true;
    for (const auto& s : record->stagings) {
        if (s.lasting && s.complete && !s.configUndone) continue;
        anyOneTime = true;
        const auto consumed = Consumed(p, s);
        allTaken &= consumed.value_or(false);
    }
    if (anyOneTime && allTaken) {
        StagingRecord settled, lasting;
        for (const auto& s : record->stagings) (s.lasting ? lasting : settled).stagings.push_back(s);
        if (lasting.stagings.empty() || !SaveRecord(p, out.recordPath, lasting)) {
            (void)RemoveRecord(p, out.recordPath, *record);
            return out;
        }
        for (const auto& s : settled.stagings)
            if (IsOwnCopy(s.configCopy)) (void)DeleteOwnFile(p, s.configCopy);
        record = lasting;
    }
    if (record->stagings.empty()) {
        (void)RemoveRecord(p, out.recordPath, *record);
        return out;
    }
    out.stagings = record->stagings;
    return out;
}

std::string PendingLine(const PendingStagings& pending) {
    if (pending.unreadable) return std::string(kPendingPrefix) + "的操作（操作记录无法读取）";
    if (pending.unverified) return std::string(kPendingPrefix) + "的操作（操作记录暂时无法核对）";
    if (pending.stagings.empty()) return "";
    // The job the next start runs: the newest one-time staging, else the restore entry.
    const StagingEntry* shown = &pending.stagings.back();
    for (const auto& s : pending.stagings)
        if (!s.lasting) shown = &s;
    // The restore entry waits for no restart: it is in the menu already.
    std::string line = shown->lasting ? std::string(kEntryPrefix) : kPendingPrefix + FlowTitle(shown->flow);
    if (!shown->image.empty()) line += "（镜像：" + shown->image + "）";
    return line;
}

std::string DescribePending(const PendingStagings& pending) {
    if (pending.unreadable) return "a staging record is there but cannot be read: " + pending.recordPath + "\n";
    if (pending.unverified)
        return "a staging record is there but the disks cannot be asked now to check it: " + pending.recordPath + "\n";
    if (pending.stagings.empty())
        return pending.ignored ? "nothing pending: a staging record was found but ignored (not written by this "
                                 "program on this PC, or edited since)\n"
                               : "nothing pending\n";
    std::ostringstream o;
    o << "record: " << pending.recordPath << "\n";
    for (const auto& s : pending.stagings) {
        o << "staging " << s.number << ": " << s.flow << (s.lasting ? " (lasting restore entry)" : " (one-time job)")
          << (s.complete ? "" : ", left unfinished") << "\n";
        if (!s.image.empty()) o << "    image: " << s.image << "\n";
        const BootRoute* route = RouteOfRecord(s);
        o << "    boot configuration: "
          << (route ? route->ConfigText(s) : "unknown (generation " + std::to_string(s.generation) + ")");
        if (!s.configChanged)
            o << ", not changed yet";
        else if (s.configUndone)
            o << ", already put back";
        else if (!s.configCopy.empty())
            o << ", as before kept in " << s.configCopy;
        o << "\n    loader files on " << s.loaderRoot;
        if (!s.loaderDevice.empty()) o << " (temporary letter for " << s.loaderDevice << ")";
        o << "\n";
        for (const auto& f : s.files)
            if (!f.existedBefore) o << "    laid down: " << f.path << "\n";
        if (!s.imageCopy.empty()) o << "    image copied for the job: " << s.imageCopy << "\n";
        if (!s.mbrCode.empty()) o << "    MBR code: rewritten by the MBR tool (a cancel leaves it)\n";
    }
    return o.str();
}

CancelOutcome CancelPendingStaging(Platform& p) {
    const PendingStagings pending = FindPendingStagings(p);
    if (pending.unreadable) return Failure(kRecordUnreadable);
    if (pending.unverified) return Failure(kRecordUnverified);
    if (pending.stagings.empty()) return {CancelResult::NothingPending, pending.ignored ? kRecordIgnored : kNothingPending};
    StagingRecord record{pending.stagings};
    const std::string recordPath = pending.recordPath;

    // The boot configuration first, newest staging first: once it is back, nothing starts the
    // loader, so files left by a failure further on are harmless.
    CancelNotes notes;
    std::vector<const BootRoute*> oneTimeRoutes;
    std::vector<StagingEntry*> undone;
    for (auto it = record.stagings.rbegin(); it != record.stagings.rend(); ++it) {
        StagingEntry& s = *it;
        // A trusted record names a route for every staging; without one nothing can be undone.
        const BootRoute* route = RouteOfRecord(s);
        if (!route) return Failure(kRecordUnreadable);
        if (!s.lasting && std::find(oneTimeRoutes.begin(), oneTimeRoutes.end(), route) == oneTimeRoutes.end())
            oneTimeRoutes.push_back(route);
        if (!s.configChanged || s.configUndone) continue;
        LoaderRootMapping root(p, s);
        if (!root.ok()) return Failure(kNoLetter);
        if (!UndoConfig(p, *route, s, root, notes)) return Failure(kMenuNotBack);
        undone.push_back(&s);
    }
    // Each route makes sure that no one-time entry is left to start loader files that are
    // about to be deleted.
    for (const BootRoute* route : oneTimeRoutes)
        if (!route->OneTimeEntryGone(p)) return Failure(kMenuNotBack);
    for (StagingEntry* s : undone) s->configUndone = true;
    // Should this fail, the next cancel puts the configuration back once more, which changes
    // nothing, and goes on.
    if (!undone.empty()) (void)SaveRecord(p, recordPath, record);

    // The job file and the RAM disk go last, and only once every other file is gone: without
    // them a staging looks taken by its boot and is settled quietly, so a cancel that stopped
    // half-way (its record not updated) must leave them for the next cancel to find.
    for (const bool markers : {false, true}) {
        std::vector<std::string> left;
        for (auto it = record.stagings.rbegin(); it != record.stagings.rend(); ++it) {
            const StagingEntry& s = *it;
            LoaderRootMapping root(p, s);
            for (auto f = s.files.rbegin(); f != s.files.rend(); ++f) {
                if (f->existedBefore || EqualsIgnoreAsciiCase(f->path, s.configFile)) continue;
                if (IsConsumptionMarker(s, f->path) != markers) continue;
                if (!InStagingRoots(s, f->path)) continue;
                if (!root.ok() && !root.Reachable(f->path)) {
                    left.push_back(f->path);
                    continue;
                }
                const std::string expected = ExpectedHash(record, f->path);
                if (!DeleteIfUnchanged(p, root.Path(f->path), expected, expected.empty() && !s.complete, notes))
                    left.push_back(root.Path(f->path));
            }
            if (!markers && !s.imageCopy.empty() &&
                !DeleteIfUnchanged(p, s.imageCopy, s.imageCopyHash, false, notes))
                left.push_back(s.imageCopy);
        }
        // Then the folders a staging made (on the ESP), deepest first, once they are empty;
        // one that holds a file of someone else's stays.
        for (auto it = record.stagings.rbegin(); markers && it != record.stagings.rend(); ++it) {
            LoaderRootMapping root(p, *it);
            for (auto f = it->madeFolders.rbegin(); f != it->madeFolders.rend(); ++f)
                if (root.ok() || root.Reachable(*f)) (void)p.files.RemoveEmptyFolder(root.Path(*f));
        }
        if (!left.empty()) {
            std::string text = kFilesLeft;
            for (const auto& f : left) text += " " + f;
            return Failure(text);
        }
    }
    if (!RemoveRecord(p, recordPath, record)) return Failure(kRecordLeft);
    const bool entryOnly = PendingStagings{recordPath, false, false, false, record.stagings}.OnlyLastingEntry();
    std::string text = entryOnly ? kEntryRemoved : kCancelled;
    bool mbr = false;
    for (const auto& s : record.stagings) mbr |= !s.mbrCode.empty();
    text += mbr ? kMbrRewritten : kMbrUntouched;
    if (notes.keptLaterChanges) text += kKeptLaterChanges;
    if (!notes.changedFiles.empty()) {
        text += kFilesChanged;
        for (const auto& f : notes.changedFiles) text += " " + f;
    }
    return {CancelResult::Cancelled, text};
}

}  // namespace qw
