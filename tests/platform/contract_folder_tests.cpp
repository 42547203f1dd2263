// Listings, reporting copies, file times and ini reads, and the backup record built on
// them: what the personal-folder backup relies on. Part of the contract suite, so they hold
// on the simulated PC and on the real Win32 platform inside Wine alike.
#include <gtest/gtest.h>

#include <map>

#include "backup/backup_helpers.h"
#include "backup/folder_copy.h"
#include "platform/scratch_contract.h"

namespace qw::contract {
namespace {

class FolderContract : public ScratchContract {
protected:
    void Write(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(p().files.CreateFolders(path.substr(0, path.find_last_of('\\')))) << path;
        ASSERT_TRUE(p().fileOps.WriteFile(path, bytes)) << path;
    }
};

TEST_F(FolderContract, ListingsDeliverEveryEntryWithItsAttributes) {
    Write(Path("list\\plain.txt"), "a");
    Write(Path("list\\hidden.txt"), "b");
    Write(Path("list\\한국어 ☃.txt"), "c");
    ASSERT_TRUE(p().files.CreateFolders(Path("list\\sub")));
    ASSERT_TRUE(p().fileOps.SetAttributes(Path("list\\hidden.txt"), kAttrHidden | kAttrArchive));
    const auto entries = p().folders.List(Path("list"));
    ASSERT_TRUE(entries);
    std::map<std::string, uint32_t> seen;
    for (const auto& e : *entries) seen[e.name] = e.attributes;
    EXPECT_EQ(seen.size(), 6u) << "four entries and the two dot entries";
    EXPECT_TRUE(seen.count(".") && seen.count(".."));
    EXPECT_EQ(seen["hidden.txt"] & (kAttrHidden | kAttrDirectory), kAttrHidden);
    // Wine keeps no read-only bit on folders, so only the folder bit is held here.
    EXPECT_EQ(seen["sub"] & (kAttrDirectory | kAttrHidden), kAttrDirectory);
    EXPECT_EQ(seen["plain.txt"] & kAttrDirectory, 0u);
    EXPECT_TRUE(seen.count("한국어 ☃.txt")) << "a name outside code page 936";
    EXPECT_FALSE(p().folders.List(Path("missing")));
}

TEST_F(FolderContract, CopiesSayWhyTheyFailed) {
    Write(Path("from\\a.txt"), "new");
    Write(Path("to\\a.txt"), "old");
    EXPECT_EQ(p().folders.CopyReplacing(Path("from\\a.txt"), Path("to\\a.txt")), CopyError::None);
    EXPECT_EQ(Content(Path("to\\a.txt")), "new") << "an existing target is replaced";
    EXPECT_EQ(p().folders.CopyReplacing(Path("from\\none.txt"), Path("to\\none.txt")), CopyError::SourceMissing);
    {
        const auto lock = env_->Lock(Path("from\\a.txt"));
        ASSERT_TRUE(lock);
        EXPECT_EQ(p().folders.CopyReplacing(Path("from\\a.txt"), Path("to\\b.txt")), CopyError::Locked);
    }
    EXPECT_EQ(p().folders.CopyReplacing(Path("from\\a.txt"), Path("to\\b.txt")), CopyError::None);

    // Deep paths and names outside code page 936 are copied like any other.
    std::string deep = Path("deep");
    while (deep.size() < 300) deep += "\\a-rather-long-folder-name";
    Write(deep + "\\☃ snow.txt", "deep");
    CopyReport report;
    ASSERT_TRUE(CopyFolderTree(p(), Path("deep"), Path("deep-copy"), nullptr, report));
    EXPECT_TRUE(report.skipped.empty());
    const std::string copied = Path("deep-copy") + deep.substr(Path("deep").size()) + "\\☃ snow.txt";
    EXPECT_TRUE(p().files.FileExists(copied));
}

TEST_F(FolderContract, FileTimesAreRecent) {
    Write(Path("t.txt"), "t");
    const auto times = p().folders.Times(Path("t.txt"));
    ASSERT_TRUE(times);
    for (const uint64_t t : {times->created, times->written, times->accessed}) {
        const auto local = p().clock.ToLocal(t);
        ASSERT_TRUE(local);
        EXPECT_GE(local->year, 2024);
    }
    EXPECT_FALSE(p().folders.Times(Path("none.txt")));
}

TEST_F(FolderContract, IniReadsFollowGetPrivateProfileString) {
    const std::string ini = Path("read.ini");
    Write(ini,
          "[W]\r\n  Key = spaced value  \r\nd=\"quoted  \"\r\ns='single'\r\nu=\"open\r\ne=a=b\r\n"
          "[Other]\r\nx=1\r\n[cn]\r\nv=\xC7\xE0\xCE\xAD\r\n[last]\r\nend=no line break");
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"W", "key", "spaced value"}, {"w", "KEY", "spaced value"}, {"W", "d", "quoted  "},
        {"W", "s", "single"},         {"W", "u", "\"open"},         {"W", "e", "a=b"},
        {"other", "x", "1"},          {"cn", "v", "青苇"},          {"last", "end", "no line break"},
        {"W", "missing", ""},         {"missing", "x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p().folders.ReadProfileString(c.section, c.key, ini), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(p().folders.ReadProfileString("W", "key", Path("none.ini")), "") << "missing file";
}

TEST_F(FolderContract, TheBackupRecordIsWrittenByteForByteAndStaysHidden) {
    const std::string ini = Path("bakt.ini");
    EXPECT_TRUE(WriteBackupRecord(p(), "s", "d", "2024/01/05  09:07", ini));
    EXPECT_EQ(Content(ini), "[W]\r\n[S]\r\nd=2024/01/05  09:07\r\n[D]\r\n");
    EXPECT_TRUE(WriteBackupRecord(p(), "W", "d", "A", ini));
    EXPECT_TRUE(WriteBackupRecord(p(), "w", "d", "B", ini));
    EXPECT_TRUE(WriteBackupRecord(p(), "x", "d", "C", ini));
    EXPECT_EQ(Content(ini), "[W]\r\nd=B\r\n[S]\r\nd=2024/01/05  09:07\r\n[D]\r\n[x]\r\nd=C\r\n");
    // Hidden, neither read-only nor system (Wine reports every file as archived besides).
    EXPECT_EQ(p().fileOps.GetAttributes(ini).value_or(0) & kAttrProtected, kAttrHidden);
    EXPECT_EQ(ReadBackupRecord(p(), "s", "d", ini), "2024/01/05  09:07");
    EXPECT_EQ(ReadBackupRecord(p(), "d", "d", ini), "");
}

}  // namespace
}  // namespace qw::contract
