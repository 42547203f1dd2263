#include "deploy/payloads.h"

#include "bootjob/set_names.h"
#include "bootjob/uefi_names.h"

namespace qw {

using bootjob::kOneShotNames;
using bootjob::kRestoreEntryNames;
const PayloadSet kOneShotSet{{"nt5", "ima", kOneShotNames.image},
                             {"nt5", "ldr", kOneShotNames.loader},
                             {"nt6", "mbr", kOneShotNames.bootSector},
                             kOneShotNames.job,
                             false};
const PayloadSet kRestoreEntrySet{{"pld", "ima", kRestoreEntryNames.image},
                                  {"pld", "ldr", kRestoreEntryNames.loader},
                                  {"pld", "mbr", kRestoreEntryNames.bootSector},
                                  kRestoreEntryNames.job,
                                  true};

using bootjob::kUefiGrub;
using bootjob::kUefiGrubCfg;
using bootjob::kUefiInitrd;
using bootjob::kUefiKernel;
using bootjob::kUefiShim;
const UefiPayloadSet kUefiOneShotPayloads{{"efi", "shim", kUefiShim},    {"efi", "grub", kUefiGrub},
                                          {"efi", "ocfg", kUefiGrubCfg}, {"efi", "kern", kUefiKernel},
                                          {"efi", "inrd", kUefiInitrd}};
const UefiPayloadSet kUefiRestoreEntryPayloads{{"efi", "shim", kUefiShim},    {"efi", "grub", kUefiGrub},
                                               {"efi", "rcfg", kUefiGrubCfg}, {"efi", "kern", kUefiKernel},
                                               {"efi", "inrd", kUefiInitrd}};

bool ExtractPayload(Platform& platform, const std::string& typeKey, const std::string& nameKey,
                    const std::string& target) {
    const auto bytes = platform.resources.Find(typeKey, nameKey);
    return bytes && platform.fileOps.WriteFileAdminOnly(target, *bytes);
}

std::string RootFile(const std::string& root, const std::string& name) { return root + "\\" + name; }

std::optional<std::string> LayDownSet(Platform& platform, const PayloadSet& set, const std::string& root,
                                      bool withBootSector, StagingJournal& journal) {
    std::vector<const Payload*> files = {&set.image, &set.loader};
    if (withBootSector) files.push_back(&set.bootSector);

    for (const Payload* f : files) {
        const std::string path = RootFile(root, f->fileName);
        journal.Remember(path);
        (void)platform.fileOps.SetAttributes(path, kAttrArchive);  // a missing file is no error
    }
    for (const Payload* f : files) (void)ExtractPayload(platform, f->typeKey, f->nameKey, RootFile(root, f->fileName));
    // A file that is there is not enough: a write cut short by a full disk, or an earlier
    // run's file that could not be replaced, would pass an existence test and leave a boot
    // entry pointing at a broken loader or RAM disk. Each file must hold its payload exactly.
    for (const Payload* f : files) {
        const std::string path = RootFile(root, f->fileName);
        if (!platform.files.FileExists(path)) return path;
        const auto payload = platform.resources.Find(f->typeKey, f->nameKey);
        if (!payload || platform.fileOps.ReadFile(path) != payload) return path;
    }

    // Loader first, then image and boot-sector file, as the RAM disk's batch expects them protected.
    std::vector<std::string> protect = {RootFile(root, set.loader.fileName), RootFile(root, set.image.fileName)};
    if (withBootSector) protect.push_back(RootFile(root, set.bootSector.fileName));
    if (set.lasting) protect.push_back(RootFile(root, set.jobFile));
    for (const auto& path : protect) (void)platform.fileOps.SetAttributes(path, kAttrProtected);
    return std::nullopt;
}

bool PrepareTool(Platform& platform, const Payload& tool, const std::string& path, bool reuseIfIdentical) {
    const auto payload = platform.resources.Find(tool.typeKey, tool.nameKey);
    if (!payload) return false;
    const auto adminOnly = [&] {
        const auto list = platform.fileOps.GetAccessList(path);
        return list && IsAdminOnly(*list);
    };
    // The tool runs with full rights: one that others could change before it starts is
    // written anew.
    if (reuseIfIdentical && platform.fileOps.ReadFile(path) == payload && adminOnly()) return true;
    // A different file under this name in the user-writable TEMP folder is never run.
    (void)platform.fileOps.SetAttributes(path, kAttrArchive);
    (void)platform.fileOps.WriteFileAdminOnly(path, *payload);
    return platform.fileOps.ReadFile(path) == payload && adminOnly();
}

}  // namespace qw
