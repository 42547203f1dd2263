// The simulated PC's file rules beyond the shared contract suite: where an ini write puts a
// new key, names that differ in case, attributes that outlive the process, folders that
// move with their contents' attributes, access lists that follow a rename but not a move to
// another volume, and discs that nothing can write.
#include <gtest/gtest.h>

#include "boot_fixture.h"

namespace qw {
namespace {

TEST(ApplyProfileWrite, PlacesKeysAsWritePrivateProfileStringDoes) {
    struct Case {
        const char* name;
        std::string ini, section, key, value, expected;
    } cases[] = {
        {"new key goes after the section's last entry, before blank lines and the next section",
         "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n", "a", "z", "3", "[a]\r\nx=1\r\nz=3\r\n\r\n[b]\r\ny=2\r\n"},
        {"empty section gets the key right under its header", "[a]\r\n[b]\r\ny=2\r\n", "a", "k", "v",
         "[a]\r\nk=v\r\n[b]\r\ny=2\r\n"},
        {"missing section is added at the end", "[a]\r\nx=1\r\n", "boot loader", "timeout", "3",
         "[a]\r\nx=1\r\n[boot loader]\r\ntimeout=3\r\n"},
        {"empty file", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"empty value is written as key=", "[boot loader]\r\ntimeout=30\r\n", "boot loader", "timeout", "",
         "[boot loader]\r\ntimeout=\r\n"},
        {"section and key ignore case and blanks", "[ Boot Loader ]\r\n Timeout = 30\r\n", "boot loader", "TIMEOUT",
         "3", "[ Boot Loader ]\r\nTimeout=3\r\n"},
        {"a commented key is not the key", "[s]\r\n;k=old\r\n", "s", "k", "new", "[s]\r\n;k=old\r\nk=new\r\n"},
        {"a key of another section is not the key", "[s]\r\n[t]\r\nk=1\r\n", "s", "k", "2",
         "[s]\r\nk=2\r\n[t]\r\nk=1\r\n"},
        {"LF lines come back with CR LF", "[s]\nk=1\n", "s", "k", "2", "[s]\r\nk=2\r\n"},
        {"a path key with a backslash",
         "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\"\r\n", "operating systems",
         "C:\\nvldr", "title",
         "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"XP\"\r\nC:\\nvldr=title\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim::ApplyProfileWrite(c.ini, c.section, c.key, c.value), c.expected) << c.name;
}

class SimFileOpsTest : public ::testing::Test {
protected:
    test::TempMachine pc{R"({"windows":{"major":5,"minor":1},"environment":{"SystemDrive":"C:"},
        "disks":[{"partitions":[{"letter":"C"}]}],
        "other_drives":[{"letter":"E","type":"cdrom","media":{"label":"GHOST","size_gb":4}},
                        {"letter":"F","type":"cdrom"}],
        "folders":["C:\\Data\\Sub"],
        "files":{"E:\\images\\win.gho":"image bytes"}})"};
    FileOps& ops() { return pc.platform().fileOps; }
};

TEST_F(SimFileOpsTest, NamesThatDifferInCaseAreOneFile) {
    ASSERT_TRUE(ops().WriteFile("C:\\Data\\Job.TXT", "one"));
    ASSERT_TRUE(ops().WriteFile("c:\\data\\job.txt", "two"));
    EXPECT_EQ(ops().ReadFile("C:\\DATA\\JOB.txt").value_or(""), "two");
    EXPECT_FALSE(ops().CopyFile("C:\\Data\\Job.TXT", "C:\\data\\JOB.txt", false)) << "a file onto itself";
    ASSERT_TRUE(ops().SetAttributes("C:\\DATA\\job.txt", kAttrProtected));
    EXPECT_EQ(*ops().GetAttributes("C:\\Data\\Job.TXT") & kAttrProtected, kAttrProtected);
}

TEST_F(SimFileOpsTest, AttributesOutliveTheProcessAndFollowAMovedFolder) {
    ASSERT_TRUE(ops().WriteFile("C:\\Data\\Sub\\a.txt", "a"));
    ASSERT_TRUE(ops().SetAttributes("C:\\Data\\Sub\\a.txt", kAttrHidden | kAttrSystem));
    ASSERT_TRUE(ops().MoveFile("C:\\Data", "C:\\Moved"));
    sim::SimMachine reopened = sim::SimMachine::Open(pc.machine().dir());
    sim::IconvCodec codec;
    sim::SimFileOps again(reopened, codec);
    EXPECT_EQ(again.GetAttributes("C:\\Moved\\Sub\\a.txt").value_or(0), kAttrHidden | kAttrSystem);
    EXPECT_FALSE(again.GetAttributes("C:\\Data\\Sub\\a.txt"));
    ASSERT_TRUE(again.WriteFile("C:\\Data.txt", "x"));
    EXPECT_EQ(again.GetAttributes("C:\\Data.txt").value_or(0), kAttrArchive) << "no attributes left behind";
}

// As on Windows: a rename on one volume keeps the file's list (a folder's contents too), a move
// to another volume is a copy and takes the target's, and a deleted name leaves no list behind.
TEST(SimAccessLists, FollowARenameButNotAMoveToAnotherVolume) {
    test::TempMachine pc{R"({"windows":{"major":6,"minor":1},"environment":{"SystemDrive":"C:"},
        "disks":[{"partitions":[{"letter":"C"},{"letter":"D"}]}], "folders":["C:\\Data\\Sub"]})"};
    FileOps& ops = pc.platform().fileOps;
    const auto adminOnly = [&](const std::string& path) {
        const auto list = ops.GetAccessList(path);
        EXPECT_TRUE(list) << path;
        return list && IsAdminOnly(*list);
    };
    ASSERT_TRUE(ops.WriteFileAdminOnly("C:\\Data\\Sub\\job", "job"));
    ASSERT_TRUE(ops.MoveFile("C:\\Data", "C:\\Moved"));
    ASSERT_TRUE(ops.MoveFile("C:\\Moved\\Sub\\job", "C:\\job"));
    sim::SimMachine reopened = sim::SimMachine::Open(pc.machine().dir());
    sim::IconvCodec codec;
    sim::SimFileOps again(reopened, codec);
    const auto list = again.GetAccessList("C:\\job");
    ASSERT_TRUE(list);
    EXPECT_TRUE(IsAdminOnly(*list)) << "renamed twice and read by a new process";

    ASSERT_TRUE(ops.MoveFile("C:\\job", "D:\\job"));
    EXPECT_FALSE(adminOnly("D:\\job")) << "moved to another volume";
    EXPECT_EQ(ops.GetAccessList("D:\\job")->entries, sim::InheritedAccess().entries);

    ASSERT_TRUE(ops.WriteFileAdminOnly("C:\\gone", "x"));
    ASSERT_TRUE(ops.DeleteFile("C:\\gone"));
    ASSERT_TRUE(ops.WriteFile("C:\\gone", "y"));
    EXPECT_FALSE(adminOnly("C:\\gone")) << "a new file under a deleted name";
    EXPECT_FALSE(ops.GetAccessList("C:\\missing"));
}

TEST_F(SimFileOpsTest, ProfileWritesCreateTheFileAndKeepItsAttributes) {
    ASSERT_TRUE(ops().WriteProfileString("s", "k", "v", "C:\\new.ini"));
    EXPECT_EQ(ops().ReadFile("C:\\new.ini").value_or(""), "[s]\r\nk=v\r\n");
    ASSERT_TRUE(ops().SetAttributes("C:\\new.ini", kAttrSystem | kAttrArchive));
    ASSERT_TRUE(ops().WriteProfileString("s", "k", "w", "C:\\new.ini"));
    EXPECT_EQ(ops().GetAttributes("C:\\new.ini").value_or(0), kAttrSystem | kAttrArchive);
}

TEST_F(SimFileOpsTest, ADiscIsReadOnlyAndAnEmptyDriveDoesNotAnswer) {
    auto& p = pc.platform();
    EXPECT_EQ(ops().ReadFile("E:\\IMAGES\\WIN.GHO").value_or(""), "image bytes");
    EXPECT_TRUE(*ops().GetAttributes("E:\\images\\win.gho") & kAttrReadOnly);
    EXPECT_TRUE(p.files.FileExists("e:\\images\\win.gho"));
    ASSERT_TRUE(ops().WriteFile("C:\\copy.gho", "old"));
    EXPECT_TRUE(ops().CopyFile("E:\\images\\win.gho", "C:\\copy.gho", false)) << "reading from a disc works";
    EXPECT_FALSE(ops().WriteFile("E:\\new.txt", "x"));
    EXPECT_FALSE(ops().CopyFile("C:\\copy.gho", "E:\\images\\copy.gho", false));
    EXPECT_FALSE(ops().DeleteFile("E:\\images\\win.gho"));
    EXPECT_FALSE(ops().MoveFile("E:\\images\\win.gho", "C:\\moved.gho"));
    EXPECT_FALSE(ops().SetAttributes("E:\\images\\win.gho", kAttrArchive));
    EXPECT_FALSE(ops().WriteProfileString("s", "k", "v", "E:\\a.ini"));
    EXPECT_FALSE(p.files.CreateFolders("E:\\QWGhost"));
    EXPECT_EQ(p.drives.DriveType('E'), kDriveCdrom);
    EXPECT_EQ(p.drives.TotalBytes('E').value_or(0), 4ull << 30);
    EXPECT_EQ(p.drives.Volume('E')->label, "GHOST");
    EXPECT_FALSE(p.drives.TotalBytes('F')) << "no disc";
    EXPECT_FALSE(p.files.FileExists("F:\\x"));
}

}  // namespace
}  // namespace qw
