#include "deploy/loader_room.h"

#include <string>
#include <vector>

namespace qw {

namespace {

// New files take clusters, and the file system's own records grow with them.
constexpr uint64_t kMetadataSlack = 1024 * 1024;

uint64_t RoundUp(uint64_t bytes, uint64_t cluster) { return cluster ? (bytes + cluster - 1) / cluster * cluster : bytes; }

uint64_t FileBytes(Platform& p, const std::string& path) {
    if (!p.files.FileExists(path)) return 0;
    uint64_t size = 0;
    (void)p.fileOps.ReadFileChunks(path, [&size](const std::string& chunk) { size += chunk.size(); });
    return size;
}

std::optional<RootRoom> RoomAt(Platform& p, const std::string& root, const PayloadSet& set,
                               const RootFilesBesideSet& beside) {
    const auto space = p.drives.FreeSpace(root[0]);
    if (!space || space->bytesPerSector == 0 || space->sectorsPerCluster == 0) return std::nullopt;
    const uint64_t cluster = uint64_t{space->bytesPerSector} * space->sectorsPerCluster;
    RootRoom room;
    room.freeBytes = uint64_t{space->freeClusters} * cluster;
    // Each file needs its clusters; an earlier run's file of the same name gives its own back.
    const auto add = [&](const std::string& path, uint64_t bytes) {
        const uint64_t now = RoundUp(bytes, cluster), before = RoundUp(FileBytes(p, path), cluster);
        if (now > before) room.neededBytes += now - before;
    };
    std::vector<const Payload*> files = {&set.image, &set.loader};
    if (beside.bootSector) files.push_back(&set.bootSector);
    for (const Payload* f : files) {
        const auto bytes = p.resources.Find(f->typeKey, f->nameKey);
        add(RootFile(root, f->fileName), bytes ? bytes->size() : 0);
    }
    add(RootFile(root, set.jobFile), cluster);
    for (const auto& [copy, original] : beside.copies) add(root + copy, FileBytes(p, root + original));
    room.neededBytes += kMetadataSlack;
    return room;
}

}  // namespace

std::optional<RootRoom> RoomOnPlannedRoot(Platform& platform, DiskMapper& disks, const PayloadSet& set,
                                          const LoaderRootPlan& plan, const RootFilesBesideSet& beside) {
    if (plan.kind == LoaderRootKind::SystemRoot || plan.kind == LoaderRootKind::Lettered)
        return RoomAt(platform, plan.root, set, beside);
    const std::string letter = disks.FindFreeDriveLetter();
    if (plan.kind != LoaderRootKind::TempLetter || letter.empty()) return std::nullopt;
    platform.volumes.DefineRawDosDevice(letter, plan.device);
    std::optional<RootRoom> room;
    if (disks.DriveExists(letter[0])) room = RoomAt(platform, letter, set, beside);
    platform.volumes.RemoveDosDevice(letter);
    return room;
}

}  // namespace qw
