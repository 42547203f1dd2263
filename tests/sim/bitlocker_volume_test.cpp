// What the simulated PC's volumes say of BitLocker: the profile's encrypted partitions answer
// true until something formats them, plain ones false, letters without a partition nothing.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace qw {
namespace {

const char* const kPc = R"({"windows":{"major":10,"minor":0,"build":19045},
    "environment":{"SystemDrive":"C:","SystemRoot":"C:\\Windows","TEMP":"C:\\Temp"},
    "disks":[{"partitions":[{"size_gb":0.05,"active":true},{"letter":"C","windows":true,"bitlocker":true},
                            {"letter":"D"},{"letter":"E","bitlocker":false}]},
             {"bus":"usb","partitions":[{"letter":"F","bitlocker":true}]}],
    "other_drives":[{"letter":"G","type":"cdrom","media":true}],
    "folders":["C:\\Temp"]})";

TEST(BitLockerVolume, TheVolumesAnswerAsThePartitionsAreNow) {
    test::TempMachine pc(kPc);
    Volumes& v = pc.platform().volumes;
    const struct {
        char letter;
        std::optional<bool> encrypted;
    } cases[] = {
        {'C', true}, {'c', true}, {'D', false}, {'E', false}, {'F', true}, {'G', std::nullopt}, {'Q', std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(v.IsBitLockerVolume(c.letter), c.encrypted) << c.letter;
        // Read from the disk under the volume: only a volume with an extent answers.
        EXPECT_EQ(v.IsBitLockerVolume(c.letter).has_value(), v.FirstExtent(c.letter).has_value()) << c.letter;
    }
}

TEST(BitLockerVolume, AFormatTakesTheEncryptionAway) {
    test::TempMachine pc(kPc);
    auto& m = pc.machine();
    m.SetBitLockerGone(*m.PartitionOfLetter('C'));
    EXPECT_EQ(pc.platform().volumes.IsBitLockerVolume('C'), false);
    EXPECT_EQ(pc.platform().volumes.IsBitLockerVolume('F'), true);
}

}  // namespace
}  // namespace qw
