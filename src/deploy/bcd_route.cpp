#include "deploy/bcd_route.h"

#include "deploy/bcd_entries.h"
#include "deploy/record_keeper.h"
#include "deploy/stage_text.h"

namespace qw {

namespace {

class BcdBootSector final : public BootRoute {
public:
    RouteId Id() const override { return RouteId::BcdBootSector; }
    int RecordedGeneration() const override { return 6; }

    LoaderRootPlan PlanLoaderRoot(Platform& platform, DiskMapper& disks, char systemLetter) const override {
        return qw::PlanLoaderRoot(platform, disks, systemLetter, BootFileMarks{{"\\Boot\\BCD"}, false});
    }
    const char* NoBootFilesText() const override { return stage_text::kNoBootManager; }
    // The boot manager starts the set's boot-sector file, and the store's copy \Boot\BCD_
    // lands beside the store.
    std::optional<RootRoom> LoaderRootRoom(Platform& platform, DiskMapper& disks, const PayloadSet& set,
                                           char systemLetter) const override {
        return RoomOnPlannedRoot(platform, disks, set, PlanLoaderRoot(platform, disks, systemLetter),
                                 {true, {{"\\Boot\\BCD_", "\\Boot\\BCD"}}});
    }

    RouteFailure LayDownSet(RouteStaging& s) const override {
        return qw::LayDownSet(s.platform, *s.entry.set, s.root.root, true, s.journal) ? RouteFailure::SetNotLaidDown
                                                                                      : RouteFailure::None;
    }

    // The export the entry's step is about to make holds the store as before.
    RouteFailure NoteUndo(RouteStaging& s) const override {
        StagingEntry& e = s.record.entry();
        e.configCopy = OneShotPending(s.platform, s.root, s.journal) ? UndoCopyPath(s.root) : StoreCopyPath(s.root);
        e.configChanged = true;
        s.record.Save();
        return s.record.Ok() ? RouteFailure::None : RouteFailure::RecordFailed;
    }

    RouteFailure AddEntry(RouteStaging& s) const override {
        const BcdInstall bcd = InstallBcdEntry(s.platform, s.disks, s.entry, s.root, s.journal, s.quitRequested);
        s.configCopy = bcd.undoCopy;
        s.configCopyOwn = bcd.ownUndoCopy;
        s.changedOutsideJournal = bcd.storeChanged;
        switch (bcd.result) {
            case BcdResult::Installed:
                return RouteFailure::None;
            case BcdResult::EditorNotReady:
            case BcdResult::FilesMissing:
                return RouteFailure::SetNotLaidDown;
            case BcdResult::ExportFailed:
                return RouteFailure::BackupFailed;
            case BcdResult::NoDevice:
            case BcdResult::CommandFailed:
                return RouteFailure::EntryFailed;
        }
        return RouteFailure::EntryFailed;
    }

    // A copy of its own beside the record even where the export is \Boot\BCD_: a restore entry
    // staged later writes itself into that file, which then no longer holds the store from
    // before this staging. Then the store as the staging left it, by the hash of an export.
    RouteFailure KeepUndo(RouteStaging& s) const override {
        Platform& p = s.platform;
        const std::string own = s.record.OwnCopy(".bcd");
        (void)DeleteOwnFile(p, own);
        const auto bytes = p.fileOps.ReadFile(s.configCopy);
        if (!bytes || !p.fileOps.WriteFileAdminOnly(own, *bytes) || p.fileOps.ReadFile(own) != bytes)
            return RouteFailure::RecordFailed;
        (void)p.fileOps.SetAttributes(own, kAttrHidden | kAttrSystem | kAttrArchive);
        s.record.entry().configCopy = own;
        s.record.Save();
        if (!s.record.Ok()) return RouteFailure::RecordFailed;
        BcdInstall done;
        done.undoCopy = s.configCopy;
        done.ownUndoCopy = s.configCopyOwn;
        DiscardUndoCopy(p, done);
        s.record.NoteContents();
        const auto hash = StoreHash(p);
        if (!hash) return RouteFailure::BackupFailed;
        s.record.entry().storeAfter = *hash;
        s.record.Save();
        return s.record.Ok() ? RouteFailure::None : RouteFailure::BackupFailed;
    }

    bool PutBack(Platform& platform, const std::string& copy) const override { return ImportStoreCopy(platform, copy); }
    bool NeedsMbrCode() const override { return true; }

    // The store as before the staging from its export (what the one-shot RAM disk itself does at
    // the job's boot), but only over the store as the staging left it: an entry someone added
    // since, or any other change, must stay. Otherwise, or without the export, only the
    // staging's entry is taken out. A staging that never finished has no hash of its store; it
    // was stopped while changing it, so its copy goes back.
    ConfigUndo UndoConfig(Platform& p, const StagingEntry& s, const LoaderRootMapping& root) const override {
        const std::string copy = root.Path(s.configCopy);
        if (!copy.empty() && p.files.FileExists(copy)) {
            if (s.storeAfter.empty() && !s.complete) return {ImportStoreCopy(p, copy), false};
            if (!s.storeAfter.empty() && StoreHash(p) == s.storeAfter) return {ImportStoreCopy(p, copy), false};
        }
        return {DeleteStoreEntry(p, s.entryId, !s.lasting), true};
    }
    // An editor that answers without doing its work would leave the one-time entry as the
    // default for loader files about to be deleted: the PC would start nothing. The entry
    // exists only while a one-time staging waits, and every one of them was taken back.
    bool OneTimeEntryGone(Platform& platform) const override {
        const auto stillThere = StoreHasEntry(platform, kReinstallEntryId);
        return stillThere && !*stillThere;
    }
    std::string ConfigText(const StagingEntry&) const override { return "the BCD store"; }
};

}  // namespace

const BootRoute& BcdBootSectorRoute() {
    static const BcdBootSector route;
    return route;
}

}  // namespace qw
