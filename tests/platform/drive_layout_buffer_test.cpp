// The drive layout answer (IOCTL_DISK_GET_DRIVE_LAYOUT_EX) read from its bytes, as Windows
// lays them out: MBR tables with unused slots and an extended partition, GPT entries with
// their GUIDs in the mixed-endian order Windows keeps, and answers cut short.
#include "platform/drive_layout_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qw {
namespace {

using namespace drive_layout;

constexpr int64_t kMiB = int64_t{1} << 20;

// GUIDs as the GPT and Windows' GUID structure keep them in memory.
const unsigned char kEspBytes[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                     0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
const unsigned char kMsrBytes[16] = {0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D,
                                     0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE};
const unsigned char kBasicBytes[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                       0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
const unsigned char kRecoveryBytes[16] = {0xA4, 0xBB, 0x94, 0xDE, 0xD1, 0x06, 0x40, 0x4D,
                                          0xA1, 0x6A, 0xBF, 0xD5, 0x01, 0x79, 0xD6, 0xAC};
// 01234567-89ab-cdef-0011-223344556677 and neighbours.
const unsigned char kDiskBytes[16] = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                      0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};

struct Entry {
    uint32_t style;
    int64_t offset;
    int64_t length;
    uint8_t mbrType = 0;
    const unsigned char* type = nullptr;  // GPT
    unsigned char idLast = 0;             // GPT: the unique GUID is kDiskBytes with this last byte
};

class Answer {
public:
    Answer(uint32_t style, uint32_t count, size_t entries) : bytes_(kEntries + entries * kEntrySize, 0) {
        Put(kStyle, style, 4);
        Put(kCount, count, 4);
    }
    void Signature(uint32_t s) { Put(kMbrSignature, s, 4); }
    void DiskId(const unsigned char* g) { std::memcpy(&bytes_[kGptDiskId], g, 16); }
    void Set(size_t i, const Entry& e) {
        const size_t at = kEntries + i * kEntrySize;
        Put(at + kEntryStyle, e.style, 4);
        Put(at + kEntryOffset, static_cast<uint64_t>(e.offset), 8);
        Put(at + kEntryLength, static_cast<uint64_t>(e.length), 8);
        if (e.style == kPartitionStyleMbr) bytes_[at + kEntryMbrType] = e.mbrType;
        if (e.type) {
            std::memcpy(&bytes_[at + kEntryGptType], e.type, 16);
            std::memcpy(&bytes_[at + kEntryGptId], kDiskBytes, 16);
            bytes_[at + kEntryGptId + 15] = e.idLast;
        }
    }
    std::optional<DriveLayout> Parse(size_t cut = 0) const { return ParseDriveLayout(bytes_.data(), bytes_.size() - cut); }

private:
    void Put(size_t at, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_[at + i] = static_cast<unsigned char>(v >> (8 * i));
    }
    std::vector<unsigned char> bytes_;
};

TEST(DriveLayoutBuffer, MbrTablesListTheirPartitionsButNotEmptySlotsOrTheExtendedContainer) {
    // Windows answers an MBR disk in groups of four slots: the primaries, then one group per
    // logical drive's link.
    Answer a(kPartitionStyleMbr, 8, 8);
    a.Signature(0x1A2B3C4D);
    a.Set(0, {kPartitionStyleMbr, kMiB, 100 * kMiB, 0x07});
    a.Set(1, {kPartitionStyleMbr, 101 * kMiB, 4000 * kMiB, 0x0F});  // the extended partition (LBA)
    a.Set(2, {kPartitionStyleMbr, 0, 0, 0x00});
    a.Set(3, {kPartitionStyleMbr, 5000 * kMiB, 1, 0x00});  // an unused slot with a length
    a.Set(4, {kPartitionStyleMbr, 102 * kMiB, 1000 * kMiB, 0x07});  // logical drive
    a.Set(5, {kPartitionStyleMbr, 1102 * kMiB, 900 * kMiB, 0x05});  // the next link
    a.Set(6, {kPartitionStyleMbr, 1103 * kMiB, int64_t{3} << 40, 0x0B});  // beyond 32 bits
    a.Set(7, {kPartitionStyleMbr, 0, 0, 0x00});
    const auto layout = a.Parse();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->style, kPartitionStyleMbr);
    EXPECT_EQ(layout->mbrSignature, 0x1A2B3C4Du);
    EXPECT_EQ(layout->gptDiskGuid, "");
    const std::vector<LayoutPartition> expected = {
        {kMiB, 100 * kMiB, "", ""}, {102 * kMiB, 1000 * kMiB, "", ""}, {1103 * kMiB, int64_t{3} << 40, "", ""}};
    EXPECT_EQ(layout->partitions, expected);
}

TEST(DriveLayoutBuffer, GptEntriesCarryTheirTypeAndUniqueGuidsAsLowerCaseText) {
    Answer a(kPartitionStyleGpt, 5, 5);
    a.Signature(0xFFFFFFFF);  // overwritten below: on GPT the union holds the disk GUID
    a.DiskId(kDiskBytes);
    a.Set(0, {kPartitionStyleGpt, kMiB, 100 * kMiB, 0, kEspBytes, 0xA1});
    a.Set(1, {kPartitionStyleGpt, 101 * kMiB, 16 * kMiB, 0, kMsrBytes, 0xA2});
    a.Set(2, {kPartitionStyleGpt, 117 * kMiB, int64_t{5} << 40, 0, kBasicBytes, 0xA3});
    a.Set(3, {kPartitionStyleGpt, 9000 * kMiB, 0, 0, kBasicBytes, 0xA4});  // no length: no partition
    a.Set(4, {kPartitionStyleGpt, 8000 * kMiB, 500 * kMiB, 0, kRecoveryBytes, 0xA5});
    const auto layout = a.Parse();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->style, kPartitionStyleGpt);
    EXPECT_EQ(layout->mbrSignature, 0u);
    EXPECT_EQ(layout->gptDiskGuid, "01234567-89ab-cdef-0011-223344556677");
    const std::vector<LayoutPartition> expected = {
        {kMiB, 100 * kMiB, kGptTypeEfiSystem, "01234567-89ab-cdef-0011-2233445566a1"},
        {101 * kMiB, 16 * kMiB, kGptTypeMsReserved, "01234567-89ab-cdef-0011-2233445566a2"},
        {117 * kMiB, int64_t{5} << 40, kGptTypeBasicData, "01234567-89ab-cdef-0011-2233445566a3"},
        {8000 * kMiB, 500 * kMiB, kGptTypeRecovery, "01234567-89ab-cdef-0011-2233445566a5"}};
    EXPECT_EQ(layout->partitions, expected);
}

TEST(DriveLayoutBuffer, ARawDiskHasNoPartitionsNorIdentity) {
    Answer a(kPartitionStyleRaw, 0, 0);
    a.Signature(0x12345678);
    const auto layout = a.Parse();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->style, kPartitionStyleRaw);
    EXPECT_EQ(layout->mbrSignature, 0u);
    EXPECT_EQ(layout->gptDiskGuid, "");
    EXPECT_TRUE(layout->partitions.empty());
}

TEST(DriveLayoutBuffer, AnAnswerShorterThanWhatItCountsIsNoAnswer) {
    const struct {
        const char* what;
        uint32_t count;
        size_t entries;
        size_t cut;
        bool answers;
    } cases[] = {
        {"two entries, both there", 2, 2, 0, true},
        {"two entries, the second one byte short", 2, 2, 1, false},
        {"three counted, two there", 3, 2, 0, false},
        {"a count beyond any buffer", 0xFFFFFFFF, 1, 0, false},
        {"the header alone", 0, 0, 0, true},
        {"the header one byte short", 0, 0, 1, false},
    };
    for (const auto& c : cases) {
        Answer a(kPartitionStyleMbr, c.count, c.entries);
        for (size_t i = 0; i < c.entries; ++i)
            a.Set(i, {kPartitionStyleMbr, kMiB * static_cast<int64_t>(1 + i), kMiB, 0x07});
        EXPECT_EQ(a.Parse(c.cut).has_value(), c.answers) << c.what;
    }
    EXPECT_FALSE(ParseDriveLayout(nullptr, 4096));
}

}  // namespace
}  // namespace qw
