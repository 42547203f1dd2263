// Access lists: the files a staging leaves for the RAM system are created with the
// administrators' list, and the list reads back as the file system keeps it. Part of the
// contract suite: under Wine the list is the security descriptor Wine stores with the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/scratch_contract.h"

namespace qw::contract {
namespace {

std::string Describe(const std::optional<AccessList>& list) {
    if (!list) return "<no list>";
    std::string out = std::string(list->isProtected ? "protected" : "inheriting") + ", owner " + list->owner + ":";
    for (const auto& e : list->entries)
        out += std::string(" ") + (e.allowed ? "allow " : "deny ") + e.trustee + "=" + std::to_string(e.rights) +
               (e.inherited ? " (inherited)" : "");
    return out;
}

class AccessContract : public ScratchContract {
protected:
    bool AdminOnly(const std::string& path) {
        const auto list = ops().GetAccessList(path);
        return list && IsAdminOnly(*list) && OthersWhoMayChange(*list).empty();
    }
    // A file an earlier program left, which every signed-in user may change.
    void UsersMayChange(const std::string& path, const std::string& bytes) {
        ASSERT_TRUE(ops().WriteFile(path, bytes)) << path;
        ASSERT_TRUE(env_->LetUsersModify(path)) << path;
        const auto list = ops().GetAccessList(path);
        ASSERT_TRUE(list) << path;
        // Read back as set: where the file system keeps no list, this is where it shows.
        const AccessEntry users{kUsersSid, kFileModify, true, false};
        ASSERT_TRUE(std::find(list->entries.begin(), list->entries.end(), users) != list->entries.end())
            << path << " reads back as " << Describe(list)
            << (UnderWine() ? "; Wine's own server keeps no access lists: the Wine tests need the one "
                              "scripts/setup-deps.sh builds, and a prefix on a file system with user "
                              "extended attributes (scripts/wine-lib.sh)"
                            : "");
        EXPECT_FALSE(IsAdminOnly(*list)) << path << ": " << Describe(list);
    }
};

// Every way of making a file with the administrators' list, new and over a file whose list
// lets users change it.
TEST_F(AccessContract, AdminOnlyWritesAndCopiesCarryTheAdministratorsList) {
    const std::string source = Path("source.bin");
    ASSERT_TRUE(ops().WriteFile(source, "payload"));
    struct Case {
        const char* name;
        bool over;  // a users-may-change file is there first
        std::function<bool(const std::string&)> make;
    };
    const Case cases[] = {
        {"written", false, [&](const std::string& f) { return ops().WriteFileAdminOnly(f, "payload"); }},
        {"written over", true, [&](const std::string& f) { return ops().WriteFileAdminOnly(f, "payload"); }},
        {"copied", false, [&](const std::string& f) { return ops().CopyFileAdminOnly(source, f); }},
        {"copied over", true, [&](const std::string& f) { return ops().CopyFileAdminOnly(source, f); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = Path("made" + std::to_string(n++) + ".bin");
        if (c.over) UsersMayChange(file, "an earlier program's longer bytes");
        ASSERT_TRUE(c.make(file)) << c.name;
        EXPECT_EQ(Content(file), "payload") << c.name;
        const auto list = ops().GetAccessList(file);
        ASSERT_TRUE(list) << c.name;
        EXPECT_TRUE(IsAdminOnly(*list)) << c.name << ": " << Describe(list);
        EXPECT_TRUE(list->isProtected) << c.name << ": nothing may come from the folder";
        EXPECT_TRUE(OthersWhoMayChange(*list).empty()) << c.name << ": " << Describe(list);
        EXPECT_EQ(list->owner, kAdministratorsSid) << c.name << ": " << Describe(list);
        // The administrators can still take the file away: a cancel deletes it.
        EXPECT_TRUE(ops().DeleteFile(file)) << c.name;
        EXPECT_FALSE(p().files.FileExists(file)) << c.name;
    }
}

// Plain writes and copies take the folder's list, a plain write over a file keeps the file's,
// and a rename keeps it.
TEST_F(AccessContract, PlainWritesAndCopiesTakeTheFoldersListAndMovesKeepTheirs) {
    const std::string plain = Path("plain.bin"), guarded = Path("guarded.bin");
    ASSERT_TRUE(ops().WriteFile(plain, "plain"));
    EXPECT_FALSE(AdminOnly(plain)) << Describe(ops().GetAccessList(plain));
    ASSERT_TRUE(ops().WriteFileAdminOnly(guarded, "guarded"));
    ASSERT_TRUE(AdminOnly(guarded)) << Describe(ops().GetAccessList(guarded));

    const std::string copy = Path("copy.bin");
    ASSERT_TRUE(ops().CopyFile(guarded, copy, false));
    EXPECT_EQ(Content(copy), "guarded");
    EXPECT_FALSE(AdminOnly(copy)) << "a plain copy does not carry the list: " << Describe(ops().GetAccessList(copy));

    ASSERT_TRUE(ops().WriteFile(guarded, "written over"));
    EXPECT_EQ(Content(guarded), "written over");
    EXPECT_TRUE(AdminOnly(guarded)) << "a file written over keeps its list: " << Describe(ops().GetAccessList(guarded));

    const std::string moved = Path("moved.bin");
    ASSERT_TRUE(ops().MoveFile(guarded, moved));
    EXPECT_TRUE(AdminOnly(moved)) << Describe(ops().GetAccessList(moved));
    EXPECT_FALSE(ops().GetAccessList(guarded)) << "no list for a file that is not there";
}

// The administrators-only write and copy refuse what WriteFile and CopyFile refuse, and a
// refusal leaves the old file as it was.
TEST_F(AccessContract, AdminOnlyWritesRefuseWhatPlainWritesRefuse) {
    const std::string source = Path("source.bin");
    ASSERT_TRUE(ops().WriteFile(source, "source"));
    EXPECT_FALSE(ops().WriteFileAdminOnly(Path("no folder\\file.bin"), "x"));
    EXPECT_FALSE(ops().CopyFileAdminOnly(source, Path("no folder\\file.bin")));
    EXPECT_FALSE(ops().WriteFileAdminOnly(base_, "x")) << "a folder is no file";
    EXPECT_FALSE(ops().CopyFileAdminOnly(Path("missing.bin"), Path("copy.bin")));
    EXPECT_FALSE(p().files.FileExists(Path("copy.bin")));
    EXPECT_FALSE(ops().CopyFileAdminOnly(source, source)) << "a file is not copied onto itself";
    EXPECT_EQ(Content(source), "source") << "and is not lost trying";

    // The copy keeps the source's attributes, as CopyFile does.
    ASSERT_TRUE(ops().SetAttributes(source, kAttrHidden | kAttrSystem | kAttrArchive));
    ASSERT_TRUE(ops().CopyFileAdminOnly(source, Path("copy.bin")));
    EXPECT_EQ(ops().GetAttributes(Path("copy.bin")).value_or(0) & kAttrProtected, kAttrHidden | kAttrSystem);
    ASSERT_TRUE(ops().SetAttributes(source, kAttrArchive));
    ASSERT_TRUE(ops().SetAttributes(Path("copy.bin"), kAttrArchive));

    const std::string target = Path("target.bin");
    // Wine running as root does not enforce the attribute refusals (see FileContract).
    if (UnderWine()) return;
    for (uint32_t a : {kAttrReadOnly, kAttrHidden, kAttrSystem}) {
        ASSERT_TRUE(ops().WriteFile(target, "old"));
        ASSERT_TRUE(ops().SetAttributes(target, a));
        EXPECT_FALSE(ops().WriteFileAdminOnly(target, "new")) << a;
        if (a != kAttrSystem) {
            EXPECT_FALSE(ops().CopyFileAdminOnly(source, target)) << a;
        }
        EXPECT_EQ(Content(target), "old") << a;
        ASSERT_TRUE(ops().SetAttributes(target, kAttrArchive));
    }
}

}  // namespace
}  // namespace qw::contract
