#pragma once
// The answer of IOCTL_DISK_GET_DRIVE_LAYOUT_EX read byte by byte into a DriveLayout, so the
// reading is portable and tested on the host. The offsets are those of the SDK's
// DRIVE_LAYOUT_INFORMATION_EX and PARTITION_INFORMATION_EX, the same on 32- and 64-bit
// Windows (8-byte alignment of their LARGE_INTEGER fields); the Win32 build checks each one
// against the structures themselves.
#include <cstddef>
#include <optional>

#include "platform/api/volumes.h"

namespace qw::drive_layout {

// DRIVE_LAYOUT_INFORMATION_EX
constexpr std::size_t kStyle = 0;          // DWORD PartitionStyle
constexpr std::size_t kCount = 4;          // DWORD PartitionCount
constexpr std::size_t kMbrSignature = 8;   // Mbr.Signature, DWORD
constexpr std::size_t kGptDiskId = 8;      // Gpt.DiskId, GUID
constexpr std::size_t kEntries = 48;       // PartitionEntry[0]
// PARTITION_INFORMATION_EX, one entry
constexpr std::size_t kEntrySize = 144;
constexpr std::size_t kEntryStyle = 0;     // PARTITION_STYLE PartitionStyle
constexpr std::size_t kEntryOffset = 8;    // LARGE_INTEGER StartingOffset
constexpr std::size_t kEntryLength = 16;   // LARGE_INTEGER PartitionLength
constexpr std::size_t kEntryMbrType = 32;  // Mbr.PartitionType, BYTE
constexpr std::size_t kEntryGptType = 32;  // Gpt.PartitionType, GUID
constexpr std::size_t kEntryGptId = 48;    // Gpt.PartitionId, GUID

// The layout in the first `size` bytes of `bytes` (what the call returned): unused MBR
// entries, the extended partition's containers and entries of no length left out. nullopt
// when the answer is shorter than its header or than the entries it counts.
std::optional<DriveLayout> ParseDriveLayout(const unsigned char* bytes, std::size_t size);

}  // namespace qw::drive_layout
