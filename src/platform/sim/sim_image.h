#pragma once
// Disk-image files of the simulated PC. In the simulator an image is a snapshot of
// volumes' files and folders with their attributes, written as one file:
//   line 1  "QWSIM-IMAGE 1"
//   then    a JSON object {"partitions": [{"source", "label", "filesystem",
//           "entries": [{"path": "Windows\\system32", "folder": true, "attributes": 16},
//                       {"path": "boot.ini", "attributes": 39, "base64": "..."}]}]}
// Paths are relative to the volume root, with backslashes; attributes are Windows'
// attribute bits.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_machine.h"

namespace qw::sim {

inline constexpr const char* kImageMagic = "QWSIM-IMAGE";

struct ImageEntry {
    std::string path;
    bool folder = false;
    uint32_t attributes = 0;
    std::string bytes;  // files only
};

struct ImagePartition {
    std::string source;  // the volume it was taken from, for people reading the image
    std::string label;
    std::string fileSystem;
    std::vector<ImageEntry> entries;  // sorted by path
};

struct SimImage {
    std::vector<ImagePartition> partitions;
};

std::string SerializeImage(const SimImage& image);
// nullopt with the reason in `error` when the bytes are no image of this format.
std::optional<SimImage> ParseImage(const std::string& bytes, std::string* error = nullptr);

// The volume's files and folders with their attributes.
ImagePartition CaptureVolume(const SimMachine& m, const SimPartition& partition);
// Replaces every file and folder of the volume by the image partition's.
void ReplaceVolume(const SimMachine& m, const SimPartition& partition, const ImagePartition& content);

// An in-place load: removes the volume's root entries but what bootjob/in_place.h keeps,
// then writes the image partition's entries that bootjob::AppliedInPlace lets through (at
// most `limit` of them: a load cut short) beside them. The kept entries stay as they are.
void ApplyInPlace(const SimMachine& m, const SimPartition& partition, const ImagePartition& content,
                  std::size_t limit = static_cast<std::size_t>(-1));

// Writes an image of one volume to a host file; MachineError when it cannot be written.
void WriteSnapshot(const SimMachine& m, const SimPartition& partition, const std::filesystem::path& hostFile);
// Restores the image's first partition over the volume; MachineError for a file that is
// no image or holds no partition.
void RestoreSnapshot(const SimMachine& m, const SimPartition& partition, const std::filesystem::path& hostFile);

}  // namespace qw::sim
