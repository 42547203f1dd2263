// The folder copies, the file count and their rules, on a simulated PC.
#include "backup/folder_copy.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "backup_fixture.h"

namespace qw::test {
namespace {

TEST(FolderRule, BothCopiesDescendIntoEveryFolderButReparsePoints) {
    const struct {
        uint32_t attributes;
        bool descends;
    } cases[] = {
        {0x10, true},   {0x11, true},   {0x12, true},   {0x16, true},   {0x30, true},  {0x2010, true},
        {0x4032, true}, {0x410, false}, {0x411, false}, {0x416, false}, {0x20, false}, {0x80, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsFolderToDescend(c.attributes), c.descends) << std::hex << c.attributes;
}

class CopyTest : public ::testing::Test {
protected:
    BackupPc pc;
    Platform& p() { return pc.platform(); }
    int steps = 0;
    ProgressStep step = [this] { ++steps; };
};

TEST_F(CopyTest, CountsFilesByTheirAttributeValueAndDescendsIntoHiddenFolders) {
    const struct {
        const char* file;
        uint32_t attributes;
        bool counted;
    } cases[] = {
        {"C:\\c\\archived.txt", 0x20, true}, {"C:\\c\\hidden.txt", 0x22, true},     {"C:\\c\\ro.txt", 0x21, true},
        {"C:\\c\\normal.txt", 0x80, false},  {"C:\\c\\indexed.txt", 0x2020, false}, {"C:\\c\\temp.txt", 0x120, false},
        {"C:\\c\\h\\inner.txt", 0x20, true},
    };
    int expected = 100;
    for (const auto& c : cases) {
        pc.Write(c.file, "x");
        pc.SetAttributes(c.file, c.attributes);
        expected += c.counted;
    }
    pc.SetAttributes("C:\\c\\h", 0x12);
    int32_t count = 100;
    CountFolderFiles(p(), "C:\\c", count);
    EXPECT_EQ(count, expected);
    count = 7;
    CountFolderFiles(p(), "C:\\missing", count);
    EXPECT_EQ(count, 7) << "a folder that cannot be listed adds nothing";
}

TEST_F(CopyTest, EmptyAndMissingSources) {
    pc.Write("C:\\empty\\x", "");
    ASSERT_TRUE(p().fileOps.DeleteFile("C:\\empty\\x"));
    CopyReport report;
    EXPECT_TRUE(CopyFolderTree(p(), "C:\\empty", "D:\\out\\a\\b", step, report));
    EXPECT_TRUE(pc.Folder("D:\\out\\a\\b")) << "created with its parents";
    EXPECT_FALSE(CopyFolderTreeEx(p(), "C:\\nothing", "D:\\out2", step, report));
    EXPECT_FALSE(pc.Folder("D:\\out2"));
    EXPECT_EQ(steps, 0);
    EXPECT_TRUE(report.skipped.empty());
}

TEST_F(CopyTest, CopiesEveryFolderReplacesTargetsAndReportsWhatItCouldNotCopy) {
    pc.Write("C:\\src\\a.txt", "new a");
    pc.Write("C:\\src\\ro\\b.txt", "b");
    pc.Write("C:\\src\\hid\\c.txt", "c");
    pc.Write("C:\\src\\locked.db", "locked");
    pc.Write("C:\\src\\z.txt", "z");
    pc.SetAttributes("C:\\src\\ro", 0x11);
    pc.SetAttributes("C:\\src\\hid", 0x16);
    pc.Lock({"C:\\src\\locked.db"});
    // An earlier backup's copy that keeps the source's hidden bit.
    pc.Write("D:\\dst\\a.txt", "old a");
    pc.SetAttributes("D:\\dst\\a.txt", 0x22);
    for (const bool ex : {false, true}) {
        steps = 0;
        CopyReport report;
        const std::string to = ex ? "D:\\dst" : "D:\\dst";
        ASSERT_TRUE(ex ? CopyFolderTreeEx(p(), "C:\\src", to, step, report)
                       : CopyFolderTree(p(), "C:\\src", to, step, report));
        EXPECT_EQ(pc.Read("D:\\dst\\a.txt"), "new a") << ex;
        EXPECT_EQ(pc.Read("D:\\dst\\ro\\b.txt"), "b") << "a read-only folder is copied " << ex;
        EXPECT_EQ(pc.Read("D:\\dst\\hid\\c.txt"), "c") << "a hidden system folder is copied " << ex;
        EXPECT_EQ(pc.Read("D:\\dst\\z.txt"), "z") << "the copy goes on after a failure " << ex;
        ASSERT_EQ(report.skipped.size(), 1u) << ex;
        EXPECT_EQ(report.skipped[0].path, "C:\\src\\locked.db");
        EXPECT_EQ(report.skipped[0].reason, CopyError::Locked);
        EXPECT_EQ(steps, 5) << "one step per file, copied or not " << ex;
    }
}

TEST_F(CopyTest, DeepPathsAndDriveRootsAreCopiedAndJunctionsNotFollowed) {
    std::string deep = "C:\\root";
    while (deep.size() < 300) deep += "\\a-rather-long-folder-name";
    pc.Write(deep + "\\deep.txt", "deep");
    const auto target = pc.machine().HostPath("C:\\Users\\user");
    ASSERT_TRUE(target);
    std::filesystem::create_directory_symlink(*target, *pc.machine().HostPath("C:\\root") / "junction");
    CopyReport report;
    ASSERT_TRUE(CopyFolderTree(p(), "C:\\root", "D:\\copy", step, report));
    std::string copied = "D:\\copy" + deep.substr(std::string("C:\\root").size()) + "\\deep.txt";
    EXPECT_EQ(pc.Read(copied), "deep");
    EXPECT_FALSE(pc.Folder("D:\\copy\\junction")) << "a junction is not entered";
    EXPECT_TRUE(report.skipped.empty());

    // A source given as a drive root.
    CopyReport root;
    ASSERT_TRUE(CopyFolderTreeEx(p(), "C:\\", "D:\\whole", step, root));
    EXPECT_EQ(pc.Read("D:\\whole\\Tools\\qingwei.exe"), "program");
}

TEST(CopyDiskFull, TheCopyStopsAtTheFirstFileTheDiskCannotHold) {
    BackupPc pc(BackupProfile(R"("Personal": "C:\\Users\\user\\Documents")", R"("free_bytes": 1)"));
    pc.Write("C:\\big\\1.bin", std::string(64, 'x'));
    pc.Write("C:\\big\\2.bin", std::string(64, 'y'));
    CopyReport report;
    int steps = 0;
    ASSERT_TRUE(CopyFolderTree(
        pc.platform(), "C:\\big", "D:\\full", [&] { ++steps; }, report));
    EXPECT_TRUE(report.diskFull);
    ASSERT_EQ(report.skipped.size(), 1u) << "the second file is not tried";
    EXPECT_EQ(report.skipped[0].reason, CopyError::DiskFull);
    EXPECT_EQ(steps, 1);
}

}  // namespace
}  // namespace qw::test
