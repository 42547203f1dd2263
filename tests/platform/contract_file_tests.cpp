// File writes, attributes, copies and ini writes, and code page 936: the platform rules the
// staging relies on. Part of the contract suite, so they hold on the simulated PC and on
// the real Win32 platform inside Wine alike.
#include <gtest/gtest.h>

#include "platform/scratch_contract.h"

namespace qw::contract {
namespace {

// "青苇一键重装系统" in code page 936.
const std::string kTitleCp936 = "\xC7\xE0\xCE\xAD\xD2\xBB\xBC\xFC\xD6\xD8\xD7\xB0\xCF\xB5\xCD\xB3";

class FileContract : public ScratchContract {
protected:
    // The read-only, hidden and system bits, which every platform keeps exactly.
    uint32_t Rhs(const std::string& path) { return ops().GetAttributes(path).value_or(0xFFFF) & kAttrProtected; }
    void Write(const std::string& path, const std::string& bytes, uint32_t attributes = kAttrArchive) {
        ASSERT_TRUE(ops().WriteFile(path, bytes)) << path;
        ASSERT_TRUE(ops().SetAttributes(path, attributes)) << path;
    }
};

TEST_F(FileContract, AttributesRoundTrip) {
    const std::string file = Path("attributes.bin");
    ASSERT_TRUE(ops().WriteFile(file, "x"));
    EXPECT_TRUE(*ops().GetAttributes(file) & kAttrArchive) << "a new file is marked for archiving";
    for (uint32_t a :
         {kAttrReadOnly, kAttrHidden, kAttrSystem, kAttrProtected, kAttrArchive | kAttrReadOnly, kAttrArchive}) {
        EXPECT_TRUE(ops().SetAttributes(file, a)) << a;
        EXPECT_EQ(Rhs(file), a & kAttrProtected) << a;
    }
    EXPECT_TRUE(*ops().GetAttributes(base_) & kAttrDirectory);
    EXPECT_FALSE(ops().GetAttributes(Path("missing.bin")));
    EXPECT_FALSE(ops().SetAttributes(Path("missing.bin"), kAttrArchive));
}

TEST_F(FileContract, WritesReplaceAndReadBackEveryByte) {
    const std::string file = Path("bytes.bin");
    std::string big(2'500'000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    ASSERT_TRUE(ops().WriteFile(file, big));
    EXPECT_EQ(Content(file), big);
    const std::string small("a\0b\r\n\xFF", 6);
    ASSERT_TRUE(ops().WriteFile(file, small));
    EXPECT_EQ(Content(file), small) << "a shorter write leaves nothing of the longer file";
    ASSERT_TRUE(ops().WriteFile(file, ""));
    EXPECT_EQ(Content(file), "");
    EXPECT_FALSE(ops().WriteFile(Path("no folder\\file.bin"), "x"));
    EXPECT_FALSE(ops().ReadFile(Path("missing.bin")));
    EXPECT_FALSE(ops().WriteFile(base_, "x")) << "a folder is no file";
}

// The backup's room leaves the page file out by its size, read without opening the file.
TEST_F(FileContract, FileSizesComeFromTheDirectoryEntry) {
    const std::string file = Path("sized.bin");
    Write(file, std::string(70'001, 'x'), kAttrProtected);
    EXPECT_EQ(p().files.FileSize(file), 70'001u) << "a protected file answers too";
    Write(Path("empty.bin"), "");
    EXPECT_EQ(p().files.FileSize(Path("empty.bin")), 0u);
    EXPECT_FALSE(p().files.FileSize(Path("missing.bin")));
    EXPECT_FALSE(p().files.FileSize(base_)) << "a folder has no file size";
}

// Windows refuses these (CreateFile with CREATE_ALWAYS and FILE_ATTRIBUTE_NORMAL on a
// read-only, hidden or system file; CopyFile onto a read-only or hidden file; an ini write
// to a read-only file). Wine leaves the first two to the Unix file permissions, which do not
// stop root, so it cannot show them.
TEST_F(FileContract, ProtectedFilesRefuseToBeReplaced) {
    if (UnderWine()) {
        GTEST_SKIP() << "Wine does not enforce these refusals when it runs as root";
    }
    const std::string source = Path("source.txt"), target = Path("target.txt");
    Write(source, "new");
    for (uint32_t a : {kAttrReadOnly, kAttrHidden, kAttrSystem, kAttrProtected}) {
        Write(target, "old", a);
        EXPECT_FALSE(ops().WriteFile(target, "new")) << a;
        if (a != kAttrSystem) {
            EXPECT_FALSE(ops().CopyFile(source, target, false)) << a;
        }
        EXPECT_EQ(Content(target), "old") << a;
        ASSERT_TRUE(ops().SetAttributes(target, kAttrArchive));
    }
    const std::string ini = Path("locked.ini");
    Write(ini, "[s]\r\nk=1\r\n", kAttrReadOnly);
    EXPECT_FALSE(ops().WriteProfileString("s", "k", "2", ini));
    EXPECT_EQ(Content(ini), "[s]\r\nk=1\r\n");
    ASSERT_TRUE(ops().SetAttributes(ini, kAttrArchive));
}

TEST_F(FileContract, CopiesTakeTheSourcesAttributesAndHonourFailIfExists) {
    const std::string source = Path("source.txt"), copy = Path("copy.txt"), other = Path("other.txt");
    Write(source, "protected source", kAttrProtected);
    ASSERT_TRUE(ops().CopyFile(source, copy, false));
    EXPECT_EQ(Content(copy), "protected source");
    EXPECT_EQ(Rhs(copy), kAttrProtected);
    ASSERT_TRUE(ops().SetAttributes(copy, kAttrArchive));

    Write(other, "other");
    EXPECT_FALSE(ops().CopyFile(other, copy, true)) << "failIfExists refuses an existing target";
    EXPECT_EQ(Content(copy), "protected source");
    EXPECT_TRUE(ops().CopyFile(other, copy, false)) << "a writable target is replaced";
    EXPECT_EQ(Content(copy), "other");

    EXPECT_FALSE(ops().CopyFile(Path("missing.txt"), Path("copy2.txt"), false));
    EXPECT_FALSE(ops().CopyFile(other, Path("no folder\\copy.txt"), false));
    ASSERT_TRUE(ops().SetAttributes(source, kAttrArchive));
}

TEST_F(FileContract, DeletesRefuseReadOnlyAndMovesKeepAttributes) {
    const std::string file = Path("job.txt");
    Write(file, "job", kAttrProtected);
    EXPECT_FALSE(ops().DeleteFile(file));
    EXPECT_EQ(Content(file), "job");
    ASSERT_TRUE(ops().SetAttributes(file, kAttrHidden));
    EXPECT_TRUE(ops().DeleteFile(file)) << "only read-only stops a delete";
    EXPECT_FALSE(ops().GetAttributes(file));
    EXPECT_FALSE(ops().DeleteFile(file));

    const std::string from = Path("from.txt"), to = Path("to.txt"), taken = Path("taken.txt");
    Write(from, "moving", kAttrHidden);
    Write(taken, "taken");
    EXPECT_FALSE(ops().MoveFile(from, taken)) << "an existing target stays";
    EXPECT_EQ(Content(taken), "taken");
    ASSERT_TRUE(ops().MoveFile(from, to));
    EXPECT_FALSE(ops().GetAttributes(from));
    EXPECT_EQ(Content(to), "moving");
    EXPECT_EQ(Rhs(to), kAttrHidden);
    EXPECT_FALSE(ops().MoveFile(Path("missing.txt"), Path("moved.txt")));
}

TEST_F(FileContract, ProfileWritesFollowWritePrivateProfileString) {
    const std::string ini = Path("boot.ini");
    Write(
        ini,
        "[boot loader]\r\ntimeout=30\r\ndefault=multi(0)disk(0)rdisk(0)partition(1)\\WINDOWS\r\n"
        "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP\" /fastdetect\r\n");
    // Names match ignoring case; an existing key keeps its spelling and takes the new value.
    EXPECT_TRUE(ops().WriteProfileString("Boot Loader", "TIMEOUT", "3", ini));
    EXPECT_TRUE(ops().WriteProfileString("boot loader", "default", "C:\\nvldr", ini));
    EXPECT_TRUE(ops().WriteProfileString("operating systems", "C:\\nvldr", "青苇一键重装系统", ini));
    EXPECT_TRUE(ops().WriteProfileString("new section", "key", "value", ini));
    EXPECT_EQ(Content(ini),
              "[boot loader]\r\ntimeout=3\r\ndefault=C:\\nvldr\r\n"
              "[operating systems]\r\nmulti(0)disk(0)rdisk(0)partition(1)\\WINDOWS=\"Microsoft Windows XP\" "
              "/fastdetect\r\nC:\\nvldr=" +
                  kTitleCp936 + "\r\n[new section]\r\nkey=value\r\n");

    const std::string before = Content(ini);
    EXPECT_FALSE(ops().WriteProfileString("operating systems", "C:\\nvldr", "表情😀", ini))
        << "a text without a code page 936 form is not written";
    EXPECT_EQ(Content(ini), before);
    EXPECT_FALSE(ops().WriteProfileString("s", "k", "v", Path("no folder\\x.ini")));
}

TEST_F(FileContract, CodePage936RoundTrips) {
    struct Case {
        const char* utf8;
        std::string cp936;
    } cases[] = {
        {"青苇一键重装系统", kTitleCp936},
        {"D:\\资料备份\\a.gho", "D:\\\xD7\xCA\xC1\xCF\xB1\xB8\xB7\xDD\\a.gho"},
        {"plain ASCII 123 \r\n", "plain ASCII 123 \r\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p().codec.Utf8ToCp936(c.utf8).value_or("<none>"), c.cp936) << c.utf8;
        EXPECT_EQ(p().codec.Cp936ToUtf8(c.cp936).value_or("<none>"), c.utf8) << c.utf8;
    }
    for (const char* unconvertible : {"😀", "\xE0\xB8\x81" /* Thai */, "\xFF invalid UTF-8"})
        EXPECT_FALSE(p().codec.Utf8ToCp936(unconvertible)) << unconvertible;
    EXPECT_FALSE(p().codec.Cp936ToUtf8("\x81")) << "a lead byte without its second byte";
}

}  // namespace
}  // namespace qw::contract
