#pragma once
// A load onto the partition that holds its image ("in place": a one-partition PC). The
// imaging tool keeps \QWGhost (the image, the personal backups, an earlier system backup) and
// the boot files, removes everything else and applies the image beside what it kept; so the
// partition, less the kept folder, must hold the whole expanded image, asked before a staging
// writes anything.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/api/platform.h"

namespace qw {

// The folder the tool keeps, at the partition's root.
inline constexpr const char* kInPlaceKeptFolder = "\\QWGhost";

// True when the image path (with its drive) lies inside the kept folder.
bool InKeptFolder(const std::string& imageFile);

// What the applied image needs besides its files' bytes: a tenth of them for what the file
// system spends on them (cluster slack of Windows' many small files, the MFT's records,
// directory indexes), and 1 GiB for the log file and the rest of NTFS's own metadata, the
// boot files and the loader set kept beside it until the apply is done, and the first start's
// page file and temporary files.
uint64_t InPlaceNeededBytes(uint64_t expandedBytes);

struct InPlaceRoom {
    uint64_t neededBytes = 0;
    // The partition's size less the kept folder's bytes and `extraKeptBytes` (a copy that
    // will go into the folder); 0 when the partition's size is not known.
    uint64_t roomBytes = 0;
    bool fits() const { return roomBytes >= neededBytes; }
};

// nullopt when the image's expanded size cannot be read (no image the tool takes).
std::optional<InPlaceRoom> InPlaceRoomFor(Platform& platform, char systemLetter, const std::string& imageFile,
                                          uint64_t extraKeptBytes = 0);

// The bytes of the files under `folder`, reparse points not followed.
uint64_t FolderTreeBytes(Platform& platform, const std::string& folder);

}  // namespace qw
