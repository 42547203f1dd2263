/*
 * Weighs what an image needs once applied against what its own partition can offer. InPlaceRoomFor
 * adds an allowance to the image's expanded size, then takes the kept folder's bytes, summed by a
 * recursive walk, off the partition's total size. Free space plays no part, since the rest of the
 * partition is removed.
 */
#include "deploy/in_place_room.h"

#include "util/text.h"

namespace qw {

namespace {

constexpr uint64_t kGiB = 1024ull * 1024 * 1024;
// Deeper folders than NTFS paths allow in practice are not counted further.
constexpr int kMaxDepth = 64;

uint64_t TreeBytes(Platform& p, const std::string& folder, int depth) {
    if (depth > kMaxDepth) return 0;
    const auto entries = p.folders.List(folder);
    if (!entries) return 0;
    uint64_t total = 0;
    for (const DirEntry& e : *entries) {
        if (e.name == "." || e.name == "..") continue;
        const std::string path = folder + "\\" + e.name;
        // A junction can lead to another volume or back to a parent, which would count foreign
        // bytes or the same ones twice.
        if (e.attributes & kAttrReparsePoint) continue;
        if (e.attributes & kAttrDirectory)
            total += TreeBytes(p, path, depth + 1);
        else
            total += p.files.FileSize(path).value_or(0);
    }
    return total;
}

std::optional<uint64_t> PartitionBytes(Drives& drives, char letter) {
    const auto s = drives.FreeSpace(letter);
    if (!s || s->bytesPerSector == 0 || s->sectorsPerCluster == 0) return std::nullopt;
    return uint64_t{s->totalClusters} * s->bytesPerSector * s->sectorsPerCluster;
}

}  // namespace

bool InKeptFolder(const std::string& imageFile) {
    const std::string head = std::string(kInPlaceKeptFolder) + "\\";
    // The closing backslash in head keeps D:\QWGhost2\a.gho out, and the folder path alone,
    // D:\QWGhost\, is too short to count.
    return imageFile.size() > 2 + head.size() && EqualsIgnoreAsciiCase(imageFile.substr(2, head.size()), head);
}

uint64_t InPlaceNeededBytes(uint64_t expandedBytes) {
    if (expandedBytes > UINT64_MAX / 2) return UINT64_MAX;  // no partition holds it
    // 10 GiB expanded gives 10 + 1 + 1 = 12 GiB.
    return expandedBytes + expandedBytes / 10 + kGiB;
}

uint64_t FolderTreeBytes(Platform& p, const std::string& folder) { return TreeBytes(p, folder, 0); }

std::optional<InPlaceRoom> InPlaceRoomFor(Platform& p, char systemLetter, const std::string& imageFile,
                                          uint64_t extraKeptBytes) {
    const auto expanded = p.images.ExpandedBytes(imageFile);
    if (!expanded) return std::nullopt;
    InPlaceRoom room;
    room.neededBytes = InPlaceNeededBytes(*expanded);
    const char letter = ToUpperAscii(systemLetter);
    const auto size = PartitionBytes(p.drives, letter);
    const uint64_t kept = FolderTreeBytes(p, std::string(1, letter) + ":" + kInPlaceKeptFolder) + extraKeptBytes;
    // Unsigned subtraction would wrap to a huge room, so kept bytes at or above the size give 0.
    room.roomBytes = size && *size > kept ? *size - kept : 0;
    return room;
}

}  // namespace qw
