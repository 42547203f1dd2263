// The ordering table on its own: sorting, ties and numbering, without any platform.
#include "disk/volume_order.h"

#include <gtest/gtest.h>

namespace qw {
namespace {

constexpr int64_t kMiB = 1 << 20;

std::string Letters(const VolumeOrderTable& t) {
    std::string out;
    for (const auto& r : t.rows()) out += r.letter;
    return out;
}

TEST(VolumeOrderTable, SortsByDiskThenOffsetAndNumbersPerDisk) {
    VolumeOrderTable t;
    t.Insert('C', {0, 100 * kMiB, 60 * kMiB});
    t.Insert('D', {0, 500 * kMiB, 10 * kMiB});
    t.Insert('E', {1, 1 * kMiB, 10 * kMiB});
    t.Insert('z', {0, 1 * kMiB, 99 * kMiB});  // a temporary letter for the unlettered first partition
    t.Insert('F', {1, 0, 1 * kMiB});
    EXPECT_EQ(Letters(t), "ZCDFE");

    struct Case {
        char letter;
        const char* expected;
    } cases[] = {{'Z', "1:1"}, {'z', "1:1"}, {'C', "1:2"}, {'c', "1:2"}, {'D', "1:3"}, {'F', "2:1"}, {'E', "2:2"}};
    for (const auto& c : cases)
        EXPECT_EQ(t.Find(c.letter).value_or(DiskPartitionRef::Nil()).Text(), c.expected) << c.letter;
    EXPECT_FALSE(t.Find('G'));
    EXPECT_EQ(t.rows()[0].extentLength, 99 * kMiB);  // carried along
}

TEST(VolumeOrderTable, EqualKeysKeepTheEarlierLetterInFront) {
    VolumeOrderTable t;
    t.Insert('K', {0, 1 * kMiB, 0});
    t.Insert('C', {0, 1 * kMiB, 0});
    t.Insert('M', {0, 1 * kMiB, 0});
    t.Insert('D', {0, 0, 0});
    EXPECT_EQ(Letters(t), "DKCM");
    EXPECT_EQ(t.Find('K')->Text(), "1:2");
    EXPECT_EQ(t.Find('M')->Text(), "1:4");
}

TEST(VolumeOrderTable, DiskNumbersCompareUnsignedAndSkipGaps) {
    VolumeOrderTable t;
    t.Insert('C', {3000000000u, 0, 0});
    t.Insert('D', {4, 0, 0});
    t.Insert('E', {1, 0, 0});
    EXPECT_EQ(Letters(t), "EDC");
    // The disk is the extent disk number + 1 even when disks in between hold no letter.
    EXPECT_EQ(t.Find('E')->Text(), "2:1");
    EXPECT_EQ(t.Find('D')->Text(), "5:1");
}

TEST(VolumeOrderTable, EmptyTableFindsNothing) { EXPECT_FALSE(VolumeOrderTable().Find('C')); }

}  // namespace
}  // namespace qw
