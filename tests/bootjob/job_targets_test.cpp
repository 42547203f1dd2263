// The lasting entry's job given the digest of the image a run wrote or took whole, and the
// staging's recognition of its own job without that digest.
#include "bootjob/job_targets.h"

#include <gtest/gtest.h>

namespace qw::bootjob {
namespace {

const std::string kLoad =
    "Ghost.exe -nousb -clone,mode=pload,src=\"1:2\\My -qwimage=x\\QWOSBAK.GHO:1\",dst=1:1 -fro -sure -rb "
    "-afile=\"GHOSTERR.TXT\" -qwsrc=mbr:0000aaaa@1048576 -qwdst=mbr:0000aaaa@524288";
const std::string kA(64, 'a'), kB(64, 'b');

TEST(JobTargets, TheDigestIsSetAfterTheLastQuoteOnly) {
    const struct {
        std::string line, expected;
    } cases[] = {
        {kLoad, kLoad + " -qwimage=sha256:" + kA},
        {kLoad + "  ", kLoad + " -qwimage=sha256:" + kA + "  "},
        {kLoad + " -qwimage=sha256:" + kB, kLoad + " -qwimage=sha256:" + kA},
        {kLoad + " -QWIMAGE=sha256:" + kB + " -z3", kLoad + " -qwimage=sha256:" + kA + " -z3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithImageDigest(c.line, kA), c.expected) << c.line;
        // The staging's hash of its own job ignores what the RAM system wrote there.
        EXPECT_EQ(WithoutImageDigest(WithImageDigest(c.line, kA) + "\r\nrestart\r\n"),
                  WithoutImageDigest(c.line + "\r\nrestart\r\n"))
            << c.line;
    }
    EXPECT_EQ(WithoutImageDigest(kLoad + " -qwimage=sha256:" + kA + "\r\nrestart\r\n"), kLoad + "\r\nrestart\r\n");
    EXPECT_EQ(WithoutImageDigest("restart\r\n -qwimage=sha256:" + kA), "restart\r\n -qwimage=sha256:" + kA);
}

TEST(JobTargets, TheEntryLoadsOnlyTheImageItNames) {
    const auto load = ParseGhostCommand(kLoad);
    ASSERT_TRUE(load);
    const PartitionIdentity home{"mbr:0000aaaa", 1048576};
    const struct {
        ImageFile image;
        bool loads;
    } cases[] = {
        {{home, "\\my -qwimage=x\\qwosbak.gho", kA}, true},
        {{home, "\\My -qwimage=x\\other.gho", kA}, false},
        {{PartitionIdentity{"mbr:0000bbbb", 1048576}, "\\My -qwimage=x\\QWOSBAK.GHO", kA}, false},
        {{std::nullopt, "\\My -qwimage=x\\QWOSBAK.GHO", kA}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadsImage(*load, c.image), c.loads) << c.image.path;
    const auto dump = ParseGhostCommand(
        "Ghost.exe -nousb -clone,mode=pdump,src=\"1:1\",dst=\"1:2\\My -qwimage=x\\QWOSBAK.GHO\" -sure "
        "-qwsrc=mbr:0000aaaa@524288 -qwdst=mbr:0000aaaa@1048576");
    ASSERT_TRUE(dump);
    EXPECT_TRUE(LoadsImageOfDump(*load, *dump));
    EXPECT_EQ(ImageOf(*dump, kB).sha256, kB);
    EXPECT_FALSE(LoadsImageOfDump(*load, *load));
}

}  // namespace
}  // namespace qw::bootjob
