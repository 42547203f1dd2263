#include "platform/drive_layout_buffer.h"

#include <string>

#include "bootjob/disk_identity.h"

namespace qw::drive_layout {

namespace {

// Windows' structures are little-endian on every processor it runs on here.
uint64_t Le(const unsigned char* at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | at[i];
    return v;
}

std::string Guid(const unsigned char* at) {
    return bootjob::GuidText(std::string(reinterpret_cast<const char*>(at), 16));
}

// IsContainerPartition: the extended partition (5) and its LBA form (0x0F) hold the logical
// drives, which the table lists apart.
bool UnusedOrContainer(uint8_t type) { return type == 0x00 || type == 0x05 || type == 0x0F; }

}  // namespace

std::optional<DriveLayout> ParseDriveLayout(const unsigned char* bytes, std::size_t size) {
    if (!bytes || size < kEntries) return std::nullopt;
    DriveLayout layout;
    layout.style = static_cast<uint32_t>(Le(bytes + kStyle, 4));
    const uint64_t count = Le(bytes + kCount, 4);
    if (count > (size - kEntries) / kEntrySize) return std::nullopt;
    if (layout.style == kPartitionStyleMbr) layout.mbrSignature = static_cast<uint32_t>(Le(bytes + kMbrSignature, 4));
    if (layout.style == kPartitionStyleGpt) layout.gptDiskGuid = Guid(bytes + kGptDiskId);
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* e = bytes + kEntries + i * kEntrySize;
        LayoutPartition p;
        p.offset = static_cast<int64_t>(Le(e + kEntryOffset, 8));
        p.length = static_cast<int64_t>(Le(e + kEntryLength, 8));
        if (p.length == 0) continue;
        const uint32_t style = static_cast<uint32_t>(Le(e + kEntryStyle, 4));
        if (style == kPartitionStyleMbr && UnusedOrContainer(e[kEntryMbrType])) continue;
        if (style == kPartitionStyleGpt) {
            p.typeGuid = Guid(e + kEntryGptType);
            p.partitionGuid = Guid(e + kEntryGptId);
        }
        layout.partitions.push_back(p);
    }
    return layout;
}

}  // namespace qw::drive_layout
