// Partition tables read from crafted disk images: MBR with an extended chain, GPT, and
// damaged tables.
#include "partition_table.h"

#include <gtest/gtest.h>

namespace qw::boottime {
namespace {

constexpr uint32_t kSector = 512;

struct Image {
    std::string bytes = std::string(200 * kSector, '\0');
    void Put(uint64_t at, uint64_t value, int n) {
        for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
    void Entry(uint64_t sector, int slot, uint8_t type, uint64_t first, uint64_t count) {
        const uint64_t at = sector * kSector + 446 + slot * 16;
        bytes[at + 4] = static_cast<char>(type);
        Put(at + 8, first, 4);
        Put(at + 12, count, 4);
        Put(sector * kSector + 510, 0xAA55, 2);
    }
    SectorReader Reader() const {
        return [this](uint64_t lba, uint32_t count, std::string& out) {
            if ((lba + count) * kSector > bytes.size()) return false;
            out = bytes.substr(lba * kSector, count * kSector);
            return true;
        };
    }
};

std::string Starts(const PartitionTable& t) {
    std::string s;
    for (const auto& e : t.entries)
        s += (s.empty() ? "" : " ") + std::to_string(e.firstLba) + (e.logical ? "L" : "") + "+" + std::to_string(e.sectors);
    return s;
}

TEST(PartitionTable, MbrPrimariesAndTheExtendedChainInDiskOrder) {
    Image d;
    d.Put(440, 0x12345678, 4);
    d.Entry(0, 0, 0x07, 2, 10);
    d.Entry(0, 1, 0x0F, 20, 100);   // extended: EBRs at 20 and 20+40
    d.Entry(0, 2, 0x0C, 150, 10);
    d.Entry(20, 0, 0x07, 2, 8);     // logical at 22
    d.Entry(20, 1, 0x05, 40, 30);   // next EBR at 60
    d.Entry(60, 0, 0x0B, 3, 5);     // logical at 63
    const auto t = ReadPartitionTable(d.Reader(), kSector);
    ASSERT_TRUE(t.valid) << t.error;
    EXPECT_FALSE(t.gpt);
    EXPECT_EQ(t.mbrSignature, 0x12345678u);
    EXPECT_EQ(Starts(t), "2+10 22L+8 63L+5 150+10");
    EXPECT_EQ(t.error, "");

    // A chain that points back at itself ends with what was read so far.
    d.Entry(60, 1, 0x05, 0 + 40, 30);
    const auto looped = ReadPartitionTable(d.Reader(), kSector);
    EXPECT_EQ(Starts(looped), "2+10 22L+8 63L+5 150+10");
    EXPECT_NE(looped.error.find("loops"), std::string::npos);

    // A link beyond the disk.
    d.Entry(60, 1, 0x05, 1000, 30);
    const auto broken = ReadPartitionTable(d.Reader(), kSector);
    EXPECT_EQ(Starts(broken), "2+10 22L+8 63L+5 150+10");
    EXPECT_NE(broken.error.find("broken link"), std::string::npos);
}

TEST(PartitionTable, GptEntriesWithTheirGuids) {
    Image d;
    d.Entry(0, 0, 0xEE, 1, 199);
    d.bytes.replace(kSector, 8, "EFI PART");
    d.Put(kSector + 0x48, 2, 8);     // entries at LBA 2
    d.Put(kSector + 0x50, 8, 4);     // 8 entries
    d.Put(kSector + 0x54, 128, 4);   // of 128 bytes
    const auto entry = [&](int i, uint64_t first, uint64_t last, unsigned char guidFirstByte) {
        const uint64_t at = 2 * kSector + i * 128;
        d.bytes[at] = 1;  // a type GUID that is not zero
        for (int b = 0; b < 16; ++b) d.bytes[at + 16 + b] = static_cast<char>(guidFirstByte + b);
        d.Put(at + 32, first, 8);
        d.Put(at + 40, last, 8);
    };
    entry(0, 100, 149, 0x10);
    entry(3, 34, 99, 0xA0);
    const auto t = ReadPartitionTable(d.Reader(), kSector);
    ASSERT_TRUE(t.valid) << t.error;
    EXPECT_TRUE(t.gpt);
    EXPECT_EQ(Starts(t), "34+66 100+50");
    EXPECT_EQ(t.entries[1].gptGuid, "13121110-1514-1716-1819-1a1b1c1d1e1f");
    EXPECT_EQ(t.entries[0].gptGuid, "a3a2a1a0-a5a4-a7a6-a8a9-aaabacadaeaf");

    d.Put(kSector + 0x50, 100000, 4);
    EXPECT_FALSE(ReadPartitionTable(d.Reader(), kSector).valid);
    d.bytes.replace(kSector, 8, "NOT PART");
    EXPECT_FALSE(ReadPartitionTable(d.Reader(), kSector).valid);
}

TEST(PartitionTable, NoTableOrNoDisk) {
    Image blank;
    EXPECT_FALSE(ReadPartitionTable(blank.Reader(), kSector).valid);
    Image tiny;
    tiny.bytes.resize(100);
    EXPECT_FALSE(ReadPartitionTable(tiny.Reader(), kSector).valid);
}

}  // namespace
}  // namespace qw::boottime
