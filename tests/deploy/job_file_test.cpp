#include "deploy/job_file.h"

#include <gtest/gtest.h>

#include "bootjob/job_line.h"
#include "deploy_fixture.h"

namespace qw {
namespace {

using test::DeployMachine;

DiskPartitionRef Ref(int disk, int partition) { return DiskPartitionRef::Of(disk, partition); }

struct JobCase {
    const char* name;
    JobKind kind;
    DiskPartitionRef system, image;
    const char* path;
    const char* line;
};

const char* const kSys = "\\QWGhost\\System\\image.gho";
const char* const kBak = "\\QWGhost\\SystemBak\\QWOSBAK.GHO";
const std::string kDigest(64, 'a');
// The system partition at 1 MiB of disk 0a0b0c0d, the image's partition at 100 MiB of 11223344.
const JobIdentities kIds{{"mbr:0a0b0c0d", 1048576}, {"mbr:11223344", 104857600}, kDigest};
const std::string kRestoreIds = " -qwsrc=mbr:11223344@104857600 -qwdst=mbr:0a0b0c0d@1048576 -qwimage=sha256:" + kDigest;
const std::string kBackupIds = " -qwsrc=mbr:0a0b0c0d@1048576 -qwdst=mbr:11223344@104857600";

TEST(BuildJobLine, FollowsTheImagingToolsForms) {
    const JobCase cases[] = {
        {"system on disk 1", JobKind::Restore, Ref(1, 2), Ref(1, 3), kSys,
         "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\QWGhost\\System\\image.gho:1\",dst=1:2 -fro -crcignore -sure "
         "-rb -fx -afile=\"GHOSTERR.TXT\""},
        // The numbers are the firmware's: a system disk the firmware does not start first keeps
        // its own number.
        {"system on disk 2, image on disk 1", JobKind::Restore, Ref(2, 1), Ref(1, 2), kSys,
         "Ghost.exe -nousb -clone,mode=pload,src=\"1:2\\QWGhost\\System\\image.gho:1\",dst=\"2:1\" -fro -crcignore "
         "-sure -rb -fx -afile=\"GHOSTERR.TXT\""},
        {"backup to disk 2", JobKind::Backup, Ref(1, 1), Ref(2, 1), kBak,
         "Ghost.exe -nousb -clone,mode=pdump,src=\"1:1\",dst=\"2:1\\QWGhost\\SystemBak\\QWOSBAK.GHO\" -sure -rb "
         "-crcignore -fro -z3 -auto -afile=\"GHOSTERR.TXT\""},
        {"same disk that is not disk 1", JobKind::Restore, Ref(2, 1), Ref(2, 3), kSys,
         "Ghost.exe -nousb -clone,mode=pload,src=\"2:3\\QWGhost\\System\\image.gho:1\",dst=\"2:1\" -fro -crcignore "
         "-sure -rb -fx -afile=\"GHOSTERR.TXT\""},
        {"backup with the system on disk 2", JobKind::Backup, Ref(2, 2), Ref(1, 1), kBak,
         "Ghost.exe -nousb -clone,mode=pdump,src=\"2:2\",dst=\"1:1\\QWGhost\\SystemBak\\QWOSBAK.GHO\" -sure -rb "
         "-crcignore -fro -z3 -auto -afile=\"GHOSTERR.TXT\""},
        {"two-digit numbers, first form", JobKind::Restore, Ref(1, 11), Ref(10, 12), kSys,
         "Ghost.exe -nousb -clone,mode=pload,src=\"10:12\\QWGhost\\System\\image.gho:1\",dst=1:11 -fro -crcignore "
         "-sure -rb -fx -afile=\"GHOSTERR.TXT\""},
        {"two-digit system disk", JobKind::Restore, Ref(12, 2), Ref(3, 1), kSys,
         "Ghost.exe -nousb -clone,mode=pload,src=\"3:1\\QWGhost\\System\\image.gho:1\",dst=\"12:2\" -fro -crcignore "
         "-sure -rb -fx -afile=\"GHOSTERR.TXT\""},
        {"blanks stay unquoted inside the quotes", JobKind::Restore, Ref(1, 1), Ref(1, 2), "\\My Images\\win 7.gho",
         "Ghost.exe -nousb -clone,mode=pload,src=\"1:2\\My Images\\win 7.gho:1\",dst=1:1 -fro -crcignore -sure -rb "
         "-fx -afile=\"GHOSTERR.TXT\""},
    };
    for (const auto& c : cases) {
        const std::string line = BuildJobLine(c.kind, c.system, c.image, c.path, kIds);
        EXPECT_EQ(line, c.line + (c.kind == JobKind::Restore ? kRestoreIds : kBackupIds)) << c.name;
        // The tool's parser reads back what the staging meant: the same partitions by number,
        // the identities the right way round, the digest.
        std::string why;
        const auto cmd = bootjob::ParseGhostCommand(line, &why);
        ASSERT_TRUE(cmd) << c.name << ": " << why;
        const bool restore = c.kind == JobKind::Restore;
        EXPECT_EQ(cmd->srcId, restore ? kIds.image : kIds.system) << c.name;
        EXPECT_EQ(cmd->dstId, restore ? kIds.system : kIds.image) << c.name;
        EXPECT_EQ(cmd->imageSha256, restore ? kDigest : "") << c.name;
        const auto& partRef = restore ? cmd->dst : cmd->src;
        EXPECT_EQ(DiskPartitionRef::Of(partRef.disk, partRef.partition), c.system) << c.name;
    }
}

TEST(BuildJobLine, RefusesNilAndABadDigest) {
    EXPECT_THROW(BuildJobLine(JobKind::Restore, DiskPartitionRef::Nil(), Ref(1, 1), kSys, kIds), std::invalid_argument);
    EXPECT_THROW(BuildJobLine(JobKind::Backup, Ref(1, 1), DiskPartitionRef::Nil(), kBak, kIds), std::invalid_argument);
    JobIdentities bad = kIds;
    bad.imageSha256 = "ABC";
    EXPECT_THROW(BuildJobLine(JobKind::Restore, Ref(1, 1), Ref(1, 2), kSys, bad), std::invalid_argument);
    // The lasting entry before its first backup: no digest, and the tool refuses it until one is recorded.
    JobIdentities none = kIds;
    none.imageSha256.clear();
    EXPECT_EQ(BuildJobLine(JobKind::Restore, Ref(1, 1), Ref(1, 2), kSys, none).find("-qwimage"), std::string::npos);
}

class JobFileTest : public ::testing::Test {
protected:
    DeployMachine pc{test::Win7OnePartitionProfile()};
};

TEST_F(JobFileTest, TwoLinesInCodePage936EndedByCrLf) {
    const std::string line = BuildJobLine(JobKind::Restore, Ref(1, 1), Ref(1, 2), "\\镜像\\系统.gho", kIds);
    ASSERT_TRUE(WriteJobFile(pc.platform(), "C:", "Ghost.ba_", line));
    const std::string bytes = pc.Read("C:\\Ghost.ba_");
    // 镜像 and 系统 in code page 936.
    const std::string cp936Path = "\\\xBE\xB5\xCF\xF1\\\xCF\xB5\xCD\xB3.gho";
    EXPECT_EQ(bytes, "Ghost.exe -nousb -clone,mode=pload,src=\"1:2" + cp936Path +
                         ":1\",dst=1:1 -fro -crcignore -sure -rb -fx -afile=\"GHOSTERR.TXT\"" + kRestoreIds + "\r\nrestart\r\n");
}

TEST_F(JobFileTest, BackupJobAlsoEndsWithRestart) {
    ASSERT_TRUE(
        WriteJobFile(pc.platform(), "C:", "Ghost.ba_", BuildJobLine(JobKind::Backup, Ref(1, 1), Ref(1, 2), kBak, kIds)));
    const std::string bytes = pc.Read("C:\\Ghost.ba_");
    ASSERT_GE(bytes.size(), 9u);
    EXPECT_EQ(bytes.substr(bytes.size() - 9), "restart\r\n");
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2);
}

TEST_F(JobFileTest, ReplacesAnOldJobButNotAProtectedOne) {
    pc.Write("C:\\Ghost.ba_", "old job, much longer than the new one ..................................\r\n");
    ASSERT_TRUE(WriteJobFile(pc.platform(), "C:", "Ghost.ba_", "line"));
    EXPECT_EQ(pc.Read("C:\\Ghost.ba_"), "line\r\nrestart\r\n");

    ASSERT_TRUE(pc.platform().fileOps.SetAttributes("C:\\Ghost.ba_", kAttrProtected));
    EXPECT_FALSE(WriteJobFile(pc.platform(), "C:", "Ghost.ba_", "other"));
    EXPECT_EQ(pc.Read("C:\\Ghost.ba_"), "line\r\nrestart\r\n");
}

TEST_F(JobFileTest, TextWithoutCodePage936FormWritesNothing) {
    EXPECT_FALSE(WriteJobFile(pc.platform(), "C:", "Ghost.ba_", "src=\"1:2\\\xF0\x9F\x98\x80.gho\""));
    EXPECT_FALSE(pc.Exists("C:\\Ghost.ba_"));
}

}  // namespace
}  // namespace qw
