// The drive layout answer built from the SDK's own structures, as the Windows build lays them
// out, read by the portable reading the Win32 platform uses: MBR and GPT tables, GUIDs from
// Windows' GUID structure. The physical drives themselves do not answer under Wine.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <vector>

#include "platform/drive_layout_buffer.h"

namespace qw::contract {
namespace {

constexpr LONGLONG kMiB = LONGLONG{1} << 20;

// An answer of `entries` partitions, aligned as DeviceIoControl's output buffer is.
class SdkLayout {
public:
    explicit SdkLayout(DWORD entries)
        : words_((sizeof(DRIVE_LAYOUT_INFORMATION_EX) + entries * sizeof(PARTITION_INFORMATION_EX)) / 8 + 1),
          size_(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) + entries * sizeof(PARTITION_INFORMATION_EX)) {
        layout().PartitionCount = entries;
    }
    DRIVE_LAYOUT_INFORMATION_EX& layout() { return *reinterpret_cast<DRIVE_LAYOUT_INFORMATION_EX*>(words_.data()); }
    PARTITION_INFORMATION_EX& entry(DWORD i) { return layout().PartitionEntry[i]; }
    std::optional<DriveLayout> Parse() {
        return drive_layout::ParseDriveLayout(reinterpret_cast<const unsigned char*>(words_.data()), size_);
    }

private:
    std::vector<ULONGLONG> words_;
    size_t size_;
};

TEST(DriveLayoutStructures, GptGuidsReadAsTheirLowerCaseText) {
    SdkLayout a(2);
    a.layout().PartitionStyle = PARTITION_STYLE_GPT;
    a.layout().Gpt.DiskId = {0x01234567, 0x89ab, 0xcdef, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
    const GUID esp = {0xc12a7328, 0xf81f, 0x11d2, {0xba, 0x4b, 0x00, 0xa0, 0xc9, 0x3e, 0xc9, 0x3b}};
    const GUID basic = {0xebd0a0a2, 0xb9e5, 0x4433, {0x87, 0xc0, 0x68, 0xb6, 0xb7, 0x26, 0x99, 0xc7}};
    const GUID ids[] = {{0x6e1f0a2b, 0x3c4d, 0x4e5f, {0x8a, 0x9b, 0x0c, 0x1d, 0x2e, 0x3f, 0x4a, 0x5b}},
                        {0xfedcba98, 0x7654, 0x3210, {0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x99, 0x88}}};
    for (DWORD i = 0; i < 2; ++i) {
        PARTITION_INFORMATION_EX& e = a.entry(i);
        e.PartitionStyle = PARTITION_STYLE_GPT;
        e.StartingOffset.QuadPart = i == 0 ? kMiB : 101 * kMiB;
        e.PartitionLength.QuadPart = i == 0 ? 100 * kMiB : LONGLONG{5} << 40;
        e.Gpt.PartitionType = i == 0 ? esp : basic;
        e.Gpt.PartitionId = ids[i];
    }
    const auto layout = a.Parse();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->style, kPartitionStyleGpt);
    EXPECT_EQ(layout->gptDiskGuid, "01234567-89ab-cdef-0011-223344556677");
    const std::vector<LayoutPartition> expected = {
        {kMiB, 100 * kMiB, kGptTypeEfiSystem, "6e1f0a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b"},
        {101 * kMiB, LONGLONG{5} << 40, kGptTypeBasicData, "fedcba98-7654-3210-ffee-ddccbbaa9988"}};
    EXPECT_EQ(layout->partitions, expected);
}

TEST(DriveLayoutStructures, MbrTablesKeepTheirSignatureAndLeaveOutTheContainer) {
    SdkLayout a(4);
    a.layout().PartitionStyle = PARTITION_STYLE_MBR;
    a.layout().Mbr.Signature = 0x51570001;
    const struct {
        BYTE type;
        LONGLONG offset, length;
    } entries[] = {{PARTITION_IFS, kMiB, 40 * 1024 * kMiB},
                   {PARTITION_XINT13_EXTENDED, 41 * 1024 * kMiB, 20 * 1024 * kMiB},
                   {PARTITION_ENTRY_UNUSED, 0, 0},
                   {PARTITION_FAT32_XINT13, 41 * 1024 * kMiB + kMiB, 10 * 1024 * kMiB}};
    for (DWORD i = 0; i < 4; ++i) {
        a.entry(i).PartitionStyle = PARTITION_STYLE_MBR;
        a.entry(i).Mbr.PartitionType = entries[i].type;
        a.entry(i).StartingOffset.QuadPart = entries[i].offset;
        a.entry(i).PartitionLength.QuadPart = entries[i].length;
    }
    const auto layout = a.Parse();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->style, kPartitionStyleMbr);
    EXPECT_EQ(layout->mbrSignature, 0x51570001u);
    const std::vector<LayoutPartition> expected = {{kMiB, 40 * 1024 * kMiB, "", ""},
                                                   {41 * 1024 * kMiB + kMiB, 10 * 1024 * kMiB, "", ""}};
    EXPECT_EQ(layout->partitions, expected);
}

}  // namespace
}  // namespace qw::contract
