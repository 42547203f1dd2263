// An in-place load: the removal that replaces the format keeps exactly what
// bootjob/in_place.h keeps, byte for byte, and the apply puts the image beside it without
// writing over a kept entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "image_ops.h"
#include "in_place_removal.h"

namespace qw::imaging {
namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file under `root` with its bytes, by relative path.
std::map<std::string, std::string> Files(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files[fs::relative(e.path(), root).generic_string()] = Bytes(e.path());
    return files;
}

class InPlace : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("qw-in-place-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }
    fs::path dir_;
};

TEST_F(InPlace, TheRemovalKeepsExactlyTheKeptEntries) {
    const fs::path vol = dir_ / "vol";
    struct Entry {
        const char* path;
        bool kept;
    } entries[] = {
        {"QWGhost/System/win10.gho", true},
        {"QWGhost/资料备份/桌面/notes.txt", true},
        {"qwghost/SystemBak/QWOSBAK.GHO", true},
        {"bootmgr", true},
        {"Boot/BCD", true},
        {"Boot/BCD_", true},
        {"NTLDR", true},
        {"ntdetect.com", true},
        {"boot.ini", true},
        {"boot.in_", true},
        {"Novari.ima", true},
        {"nvldr", true},
        {"NVLDR.MBR", true},
        {"Ghost.ba_", true},
        {"RV.ima", true},
        {"rvldr", true},
        {"rvldr.mbr", true},
        {"ghost.RV_", true},
        {"GHOST.TRY", true},
        {"qwboot.log", true},
        {"Windows/System32/config/SYSTEM", false},
        {"Program Files/app/app.exe", false},
        {"pagefile.sys", false},
        {"Users/me/Desktop/file.txt", false},
        {"bootmgr.bak", false},
        {"Boot.old/BCD", false},
        {"QWGhostX/a", false},
        {"nvldr2", false},
    };
    std::map<std::string, std::string> expect;
    for (const auto& e : entries) {
        Put(vol / e.path, std::string("bytes of ") + e.path);
        if (e.kept) expect[e.path] = std::string("bytes of ") + e.path;
    }
    fs::create_directories(vol / "empty folder");
    const uint64_t kept = KeptBytes(vol.string());
    EXPECT_EQ(kept, expect.size() * 4096);
    // A second run (after a cut) finds nothing more to remove and keeps the same.
    for (int run = 0; run < 2; ++run) {
        std::string why;
        ASSERT_TRUE(RemoveAllButKept(vol.string(), nullptr, why)) << why;
        EXPECT_EQ(Files(vol), expect) << "run " << run;
        EXPECT_FALSE(fs::exists(vol / "empty folder"));
        EXPECT_EQ(KeptBytes(vol.string()), kept);
    }
    std::string why;
    EXPECT_FALSE(RemoveAllButKept((dir_ / "no such volume").string(), nullptr, why));
    EXPECT_FALSE(why.empty());
}

// The image onto an NTFS partition file that holds what an in-place load keeps.
TEST_F(InPlace, TheApplyPutsTheImageBesideTheKeptEntries) {
    // The image: a system with its own boot files and a \QWGhost of the PC it was taken on.
    const fs::path tree = dir_ / "tree";
    Put(tree / "Windows/System32/ntoskrnl.exe", "the image's kernel");
    Put(tree / "bootmgr", "the image's bootmgr");
    Put(tree / "Boot/BCD", "the image's store");
    Put(tree / "QWGhost/other.txt", "the image's QWGhost");
    Put(tree / "Users/me/a.txt", "the image's user file");
    const fs::path source = dir_ / "source.img";
    fs::resize_file((std::ofstream(source), source), 32 << 20);
    ASSERT_EQ(Run("mkntfs -F -Q -q -p 2048 -H 255 -S 63 " + source.string()), 0);
    ASSERT_EQ(Run("wimcapture " + tree.string() + " " + (dir_ / "t.wim").string() + " && wimapply " +
                  (dir_ / "t.wim").string() + " " + source.string()),
              0);
    const std::string image = (dir_ / "image.gho").string();
    CaptureOptions co;
    co.compression = 1;
    const OpResult captured = CaptureImage(source.string(), image, co);
    ASSERT_TRUE(captured.ok) << captured.reason;

    // The partition after the removal: \QWGhost and the PC's boot path.
    const fs::path left = dir_ / "left";
    Put(left / "QWGhost/System/win10.gho", "the image file");
    Put(left / "QWGhost/资料备份/notes.txt", "a personal backup");
    Put(left / "bootmgr", "the PC's bootmgr");
    Put(left / "Boot/BCD", "the staged store");
    Put(left / "Boot/BCD_", "the PC's store");
    Put(left / "Ghost.ba_", "the job");
    const fs::path target = dir_ / "target.img";
    fs::resize_file((std::ofstream(target), target), 48 << 20);
    ASSERT_EQ(Run("mkntfs -F -Q -q -p 2048 -H 255 -S 63 " + target.string()), 0);
    ASSERT_EQ(Run("wimcapture " + left.string() + " " + (dir_ / "l.wim").string() + " && wimapply " +
                  (dir_ / "l.wim").string() + " " + target.string()),
              0);
    const std::set<std::string> holds = {"QWGhost", "bootmgr", "Boot", "Ghost.ba_"};
    ApplyOptions o;
    const OpResult r = ApplyInPlace(image, 1, target.string(), [&](const std::string& n) { return holds.count(n) > 0; }, o);
    ASSERT_TRUE(r.ok) << r.reason;

    // What the partition holds now, read back through wimlib's NTFS-3G mode.
    const fs::path out = dir_ / "out";
    ASSERT_EQ(Run("wimcapture " + target.string() + " " + (dir_ / "o.wim").string() + " && wimapply " +
                  (dir_ / "o.wim").string() + " " + out.string()),
              0);
    std::map<std::string, std::string> expect = Files(left);
    expect["Windows/System32/ntoskrnl.exe"] = "the image's kernel";
    expect["Users/me/a.txt"] = "the image's user file";
    EXPECT_EQ(Files(out), expect);

    // A failure in the apply has begun writing: the job stays for another attempt.
    const OpResult bad = ApplyInPlace((dir_ / "missing.gho").string(), 1, target.string(),
                                      [](const std::string&) { return false; }, o);
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.targetTouched);
}

TEST_F(InPlace, TheCheckRefusesBeforeAnythingIsRemoved) {
    const fs::path source = dir_ / "source.img";
    fs::resize_file((std::ofstream(source), source), 32 << 20);
    ASSERT_EQ(Run("mkntfs -F -Q -q -p 2048 -H 255 -S 63 " + source.string()), 0);
    const std::string image = (dir_ / "image.gho").string();
    const OpResult captured = CaptureImage(source.string(), image, CaptureOptions{});
    ASSERT_TRUE(captured.ok) << captured.reason;
    const std::string corrupt = (dir_ / "corrupt.gho").string();
    fs::copy_file(image, corrupt);
    {
        std::fstream f(corrupt, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(fs::file_size(corrupt) / 2));
        f.put('\x5a');
    }
    const fs::path target = dir_ / "target.img";
    fs::resize_file((std::ofstream(target), target), 48 << 20);
    struct Case {
        const char* name;
        std::string image, sha256;
        uint64_t kept;
        bool ok;
    } cases[] = {
        {"a whole image with room", image, captured.sha256, 4 << 20, true},
        {"a damaged image", corrupt, "", 0, false},
        {"another image than the job's", image, std::string(64, 'a'), 0, false},
        {"no room beside what is kept", image, captured.sha256, 40 << 20, false},
    };
    for (const auto& c : cases) {
        ApplyOptions o;
        o.imageSha256 = c.sha256;
        const OpResult r = CheckInPlace(c.image, 1, target.string(), c.kept, o);
        EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.reason;
        EXPECT_FALSE(r.targetTouched) << c.name;
        if (c.ok) {
            EXPECT_EQ(r.sha256, captured.sha256) << c.name;
        }
    }
}

}  // namespace
}  // namespace qw::imaging
