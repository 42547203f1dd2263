#include "deploy/imaging_limits.h"

#include <string>

#include "bootjob/capture_rules.h"
#include "util/text.h"

namespace qw {

namespace {

constexpr uint64_t kImageOverhead = 64ull * 1024 * 1024;

struct Space {
    uint64_t total = 0;
    uint64_t free = 0;
};

std::optional<Space> SpaceOf(Drives& drives, char letter) {
    const auto s = drives.FreeSpace(letter);
    if (!s || s->bytesPerSector == 0 || s->sectorsPerCluster == 0 || s->freeClusters > s->totalClusters)
        return std::nullopt;
    const uint64_t cluster = uint64_t{s->bytesPerSector} * s->sectorsPerCluster;
    return Space{uint64_t{s->totalClusters} * cluster, uint64_t{s->freeClusters} * cluster};
}

}  // namespace

std::optional<std::string> NonNtfsFileSystem(Drives& drives, char systemLetter) {
    const auto volume = drives.Volume(ToUpperAscii(systemLetter));
    if (!volume || EqualsIgnoreAsciiCase(volume->fileSystem, "NTFS")) return std::nullopt;
    return volume->fileSystem;
}

std::optional<BackupRoom> SystemBackupRoom(Platform& p, char systemLetter, char imageLetter) {
    const auto system = SpaceOf(p.drives, ToUpperAscii(systemLetter));
    const auto image = SpaceOf(p.drives, ToUpperAscii(imageLetter));
    if (!system || !image) return std::nullopt;
    uint64_t data = system->total - system->free;
    const std::string root(1, ToUpperAscii(systemLetter));
    for (const char* name : bootjob::kLeftOutOfCapture) {
        const uint64_t size = p.files.FileSize(root + ":" + name).value_or(0);
        data = size < data ? data - size : 0;
    }
    return BackupRoom{data / 2 + kImageOverhead, image->free};
}

}  // namespace qw
