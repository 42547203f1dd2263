// The imaging tool's disk and partition numbers, as the simulated PC and the real tool
// both derive them.
#include "bootjob/ghost_numbering.h"

#include "bootjob/disk_identity.h"

#include <gtest/gtest.h>

namespace qw::bootjob {
namespace {

// Disk 0 boots; disk 1 is a USB stick; disk 2 lists a logical partition (offset 2) before
// a primary that lies further out (offset 9) and one that lies before it (offset 1).
const std::vector<NumberedDisk> kPc = {
    {false, {100, 50}, "mbr:0000aaaa"},
    {true, {10}, "mbr:0000bbbb"},
    {false, {9, 2, 1}, "gpt:0c1d2e3f-4a5b-4c6d-8e7f-000000000001"},
};

TEST(GhostNumbering, CountsFirmwareOrderAndOnDiskOrder) {
    struct Case {
        PartitionIndex at;
        bool noUsb;
        std::string ref;
    } cases[] = {
        {{0, 1}, true, "1:1"},   // the partition at offset 50 lies first
        {{0, 0}, true, "1:2"},
        {{2, 2}, true, "2:1"},   // the stick is unseen: the third disk is disk 2
        {{2, 1}, true, "2:2"},
        {{2, 0}, true, "2:3"},
        {{1, 0}, true, ""},      // the stick's partition has no number under -nousb
        {{1, 0}, false, "2:1"},  // without -nousb the stick counts in its firmware place
        {{2, 2}, false, "3:1"},
        {{0, 5}, true, ""},
        {{7, 0}, true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GhostRefText(kPc, c.at, c.noUsb), c.ref) << c.at.disk << "/" << c.at.partition << " " << c.noUsb;
        if (c.ref.empty()) continue;
        const int d = c.ref[0] - '0', p = c.ref[2] - '0';
        const auto back = ResolveGhostRef(kPc, d, p, c.noUsb);
        ASSERT_TRUE(back.has_value()) << c.ref;
        EXPECT_EQ(*back, c.at) << c.ref;
    }
}

TEST(GhostNumbering, NamesNothingOutsideTheDisksAndPartitions) {
    for (auto [d, p] : {std::pair{0, 1}, {1, 0}, {1, 3}, {3, 1}, {2, 4}, {-1, 1}})
        EXPECT_FALSE(ResolveGhostRef(kPc, d, p, true).has_value()) << d << ":" << p;
    EXPECT_TRUE(ResolveGhostRef(kPc, 3, 1, false).has_value());
}

TEST(GhostNumbering, EqualOffsetsKeepTableOrder) {
    const std::vector<NumberedDisk> pc = {{false, {5, 5, 1}, ""}};
    EXPECT_EQ(GhostPartitionIndexes(pc[0]), (std::vector<std::size_t>{2, 0, 1}));
}

// A number is held to the identity the job gives: the disk found must carry it and the
// partition found must start at the offset named.
TEST(DiskIdentity, ANumberNamesOnlyThePartitionItsIdentitySays) {
    const struct {
        int disk, partition;
        PartitionIdentity id;
        std::string error;  // empty: resolved
    } cases[] = {
        {1, 1, {"mbr:0000aaaa", 50}, ""},
        {2, 3, {"gpt:0c1d2e3f-4a5b-4c6d-8e7f-000000000001", 9}, ""},
        {1, 2, {"mbr:0000aaaa", 50}, "the partition 1:2 is on disk mbr:0000aaaa at offset 100, not the job's"},
        {1, 1, {"mbr:0000bbbb", 50}, "not the job's mbr:0000bbbb at offset 50"},
        {2, 1, {"mbr:0000aaaa", 1}, "is on disk gpt:0c1d2e3f-4a5b-4c6d-8e7f-000000000001 at offset 1"},
        {3, 1, {"mbr:0000aaaa", 50}, "there is no partition 3:1"},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto at = ResolveIdentifiedRef(kPc, c.disk, c.partition, true, c.id, false, why);
        EXPECT_EQ(at.has_value(), c.error.empty()) << c.disk << ":" << c.partition << " " << why;
        if (!c.error.empty()) {
            EXPECT_NE(why.find(c.error), std::string::npos) << why;
        }
    }
    // A USB disk's twin is unseen under -nousb; two seen disks with one identity are refused.
    auto twins = kPc;
    twins[1].identity = "mbr:0000aaaa";
    std::string why;
    EXPECT_TRUE(ResolveIdentifiedRef(twins, 1, 1, true, {"mbr:0000aaaa", 50}, false, why)) << why;
    EXPECT_FALSE(ResolveIdentifiedRef(twins, 1, 1, false, {"mbr:0000aaaa", 50}, false, why));
    EXPECT_NE(why.find("two disks carry the identity mbr:0000aaaa"), std::string::npos) << why;
}

// On UEFI (-qwbyid) the number is Windows' guess at an order the firmware does not give: the
// identity names the partition when one seen disk carries it; never a disk it is not on.
TEST(DiskIdentity, WithoutAFirmwareOrderTheIdentityDecides) {
    const std::string gpt = "gpt:0c1d2e3f-4a5b-4c6d-8e7f-000000000001";
    const struct {
        int disk, partition;
        PartitionIdentity id;
        std::optional<PartitionIndex> at;  // nullopt: refused
    } cases[] = {
        {1, 1, {gpt, 9}, PartitionIndex{2, 0}},            // the numbers of another disk
        {2, 1, {"mbr:0000aaaa", 50}, PartitionIndex{0, 1}},  // an MBR data disk counted elsewhere
        {5, 7, {gpt, 2}, PartitionIndex{2, 1}},            // a number past every disk
        {2, 2, {gpt, 2}, PartitionIndex{2, 1}},            // as numbered
        {1, 1, {gpt, 3}, std::nullopt},                    // no partition at that offset
        {1, 1, {"mbr:0000bbbb", 10}, std::nullopt},        // only on the USB disk, unseen
        {1, 1, {"mbr:0000cccc", 100}, std::nullopt},       // on no disk
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(ResolveIdentifiedRef(kPc, c.disk, c.partition, true, c.id, true, why), c.at)
            << c.disk << ":" << c.partition << " " << PartitionIdentityText(c.id) << " " << why;
    }
    auto twins = kPc;
    twins[0].identity = gpt;
    twins[0].partitionOffsets = {9};
    std::string why;
    EXPECT_FALSE(ResolveIdentifiedRef(twins, 2, 1, true, {gpt, 9}, true, why));
    EXPECT_NE(why.find("two disks carry the identity"), std::string::npos) << why;
}

TEST(DiskIdentity, TextsReadBackAndNothingElseParses) {
    for (const std::string good : {"mbr:0a0b0c0d@0", "mbr:ffffffff@9999999999999999999",
                                   "gpt:0c1d2e3f-4a5b-4c6d-8e7f-000000000001@1048576"}) {
        const auto id = ParsePartitionIdentity(good);
        ASSERT_TRUE(id) << good;
        EXPECT_EQ(PartitionIdentityText(*id), good);
    }
    for (const std::string bad : {"", "mbr:0a0b0c0d", "mbr:0A0B0C0D@1", "mbr:0a0b0c@1", "mbr:0a0b0c0d@01",
                                  "mbr:0a0b0c0d@-1", "mbr:0a0b0c0d@18446744073709551615", "gpt:{0c1d2e3f}@1",
                                  "dos:0a0b0c0d@1", "mbr:0a0b0c0d@1@2"})
        EXPECT_FALSE(ParsePartitionIdentity(bad)) << bad;
    EXPECT_EQ(ParseImageDigest("sha256:" + std::string(64, 'e')).value_or(""), std::string(64, 'e'));
    for (const std::string& bad : {"sha256:" + std::string(63, 'e'), "sha256:" + std::string(64, 'E'), "sha1:" + std::string(40, 'e')})
        EXPECT_FALSE(ParseImageDigest(bad)) << bad;
}

// What the tool reads off a disk's first sectors: the MBR signature, or for a protective MBR
// the GPT header's disk GUID (mixed-endian on disk).
TEST(DiskIdentity, FromTheDisksOwnSectors) {
    std::string mbr(512, '\0');
    mbr[440] = '\x0d', mbr[441] = '\x0c', mbr[442] = '\x0b', mbr[443] = '\x0a';
    mbr[510] = '\x55', mbr[511] = '\xAA';
    EXPECT_EQ(DiskIdentityOfSectors(mbr, ""), "mbr:0a0b0c0d");
    std::string protective = mbr;
    protective[446 + 4] = '\xEE';
    std::string header = std::string("EFI PART") + std::string(84, '\0');
    const unsigned char guid[16] = {0x3f, 0x2e, 0x1d, 0x0c, 0x5b, 0x4a, 0x6d, 0x4c, 0x8e, 0x7f, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) header[56 + i] = static_cast<char>(guid[i]);
    EXPECT_EQ(DiskIdentityOfSectors(protective, header), "gpt:0c1d2e3f-4a5b-4c6d-8e7f-000000000001");
    EXPECT_EQ(DiskIdentityOfSectors(protective, ""), "");
    std::string blank(512, '\0');
    EXPECT_EQ(DiskIdentityOfSectors(blank, ""), "");
}

}  // namespace
}  // namespace qw::bootjob
