#include "deploy/loader_root.h"

#include "deploy/boot_route.h"

namespace qw {

std::optional<LoaderRoot> ChooseLoaderRoot(Platform& platform, DiskMapper& disks, const std::string& systemDrive,
                                           const PayloadSet& set, StagingJournal& journal, const BootRoute& route,
                                           bool* jobNotMoved, const std::function<bool(const std::string&)>& noteFolder) {
    const char letter = systemDrive.empty() ? '\0' : systemDrive[0];
    const LoaderRootPlan plan = route.PlanLoaderRoot(platform, disks, letter);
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
    const std::string to = RootFile(root.root, route.JobFileOnRoot(set));
    bool foldersMade = true;
    for (auto slash = to.find('\\', 3); slash != std::string::npos && foldersMade; slash = to.find('\\', slash + 1)) {
        const std::string folder = to.substr(0, slash);
        if (platform.files.FolderExists(folder)) continue;
        foldersMade = noteFolder && noteFolder(folder) && platform.files.CreateFolders(folder);
    }
    if (!foldersMade) {
        if (jobNotMoved) *jobNotMoved = true;
        return root;
    }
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

}  // namespace qw
