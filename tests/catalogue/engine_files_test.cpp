// The engine's files: reading the carried 7z archive with 7-Zip's C decoder, refusing
// entries outside the folder, unpacking again what is missing or different, and binding
// only the library whose bytes are the archive's.
#include "catalogue/engine_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "catalogue/sevenzip_reader.h"
#include "platform/sim/sim_platform.h"
#include "sim_fixture.h"

namespace qw {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SevenZipReader, ReadsTheEngineArchiveWithItsOwnDecoder) {
    const auto entries = ReadSevenZip(ReadBytes(QW_ENGINE_ARCHIVE));
    ASSERT_TRUE(entries);
    std::map<std::string, const ArchiveEntry*> byPath;
    for (const auto& e : *entries) byPath[e.path] = &e;
    ASSERT_TRUE(byPath.count("xldl.dll"));
    EXPECT_EQ(byPath["xldl.dll"]->bytes, ReadBytes(QW_ENGINE_LIBRARY));
    ASSERT_TRUE(byPath.count("download\\qwdl.ini"));
    EXPECT_NE(byPath["download\\qwdl.ini"]->bytes.find("connections=4"), std::string::npos);
    ASSERT_TRUE(byPath.count("download"));
    EXPECT_TRUE(byPath["download"]->isFolder);

    std::string damaged = ReadBytes(QW_ENGINE_ARCHIVE);
    damaged[damaged.size() / 2] ^= 0x55;
    EXPECT_FALSE(ReadSevenZip(damaged));
    EXPECT_FALSE(ReadSevenZip("not an archive"));
    EXPECT_FALSE(ReadSevenZip(""));
}

TEST(SevenZipReader, RefusesEntriesOutsideTheFolder) {
    struct Case {
        const char* path;
        bool safe;
    } cases[] = {{"xldl.dll", true}, {"download\\qwdl.ini", true},
                 {"a/b/c", true},    {"..", false},
                 {"..\\x", false},   {"a/../../x", false},
                 {"/etc/x", false},  {"\\x", false},
                 {"C:\\x", false},   {"C:x", false},
                 {"", false},        {"a//b", false},
                 {"./x", false},     {"a\\..", false}};
    for (const auto& c : cases) EXPECT_EQ(IsSafeArchivePath(c.path), c.safe) << c.path;

    // Archives made by 7-Zip with full paths kept: one climbing out, one absolute.
    TempDir dir;
    fs::create_directories(dir.path() / "in" / "sub");
    std::ofstream(dir.path() / "in" / "evil.txt") << "x";
    const std::string z = QW_7ZZ;
    const std::string make = "cd '" + (dir.path() / "in" / "sub").string() + "' && " + z +
                             " a -bso0 -bse0 -spf ../../climb.7z ../evil.txt && " + z +
                             " a -bso0 -bse0 -spf ../../abs.7z '" + (dir.path() / "in" / "evil.txt").string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    EXPECT_FALSE(ReadSevenZip(ReadBytes(dir.path() / "climb.7z")));
    EXPECT_FALSE(ReadSevenZip(ReadBytes(dir.path() / "abs.7z")));
}

TEST(SevenZipReader, Sha256MatchesKnownDigests) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A simulated PC whose program carries the engine archive (or not).
class EngineFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(payloads_.path() / "XUL");
        fs::copy_file(QW_ENGINE_ARCHIVE, payloads_.path() / "XUL" / "DFS");
        machine_ = std::make_unique<sim::SimMachine>(
            sim::SimMachine::Create(test::ProfilesDir() / "xp-one-disk.json", dir_.path() / "pc"));
        sim_ = std::make_unique<sim::SimPlatform>(*machine_, payloads_.path());
    }
    Platform& p() { return sim_->platform(); }
    fs::path Host(const std::string& windowsPath) { return *machine_->HostPath(windowsPath); }
    std::string Folder() { return *EngineFolder(p()); }

    TempDir dir_, payloads_;
    std::unique_ptr<sim::SimMachine> machine_;
    std::unique_ptr<sim::SimPlatform> sim_;
};

TEST_F(EngineFilesTest, UnpacksAgainWhatIsMissingOrDifferent) {
    EXPECT_EQ(Folder(), "C:\\DOCUME~1\\user\\LOCALS~1\\Temp\\~tmpxunlei");
    const std::string library = ReadBytes(QW_ENGINE_LIBRARY);
    ASSERT_TRUE(PrepareEngineFiles(p(), Folder()));
    EXPECT_EQ(ReadBytes(Host(Folder() + "\\xldl.dll")), library);
    EXPECT_TRUE(fs::exists(Host(Folder() + "\\download\\qwdl.ini")));

    // The folder exists but a file is missing, or another program put its own file first.
    fs::remove(Host(Folder() + "\\download\\qwdl.ini"));
    std::ofstream(Host(Folder() + "\\xldl.dll"), std::ios::binary) << "planted";
    p().fileOps.SetAttributes(Folder() + "\\xldl.dll", kAttrProtected);
    ASSERT_TRUE(PrepareEngineFiles(p(), Folder()));
    EXPECT_EQ(ReadBytes(Host(Folder() + "\\xldl.dll")), library);
    EXPECT_TRUE(fs::exists(Host(Folder() + "\\download\\qwdl.ini")));
}

TEST_F(EngineFilesTest, BindsOnlyTheCarriedLibrary) {
    EngineBinding binding;
    // Nothing unpacked yet, then a planted library: both are put right before loading.
    ASSERT_TRUE(BindVerifiedEngine(p(), binding, Folder()));
    EXPECT_TRUE(binding.bound);
    UnbindDownloadEngine(binding);
    // A new file in its place (the old one may still be mapped by this process).
    fs::remove(Host(Folder() + "\\xldl.dll"));
    std::ofstream(Host(Folder() + "\\xldl.dll"), std::ios::binary) << "planted";
    ASSERT_TRUE(BindVerifiedEngine(p(), binding, Folder()));
    EXPECT_EQ(ReadBytes(Host(Folder() + "\\xldl.dll")), ReadBytes(QW_ENGINE_LIBRARY));
    ASSERT_NE(binding.init(), nullptr);
    EXPECT_NE(binding.init()(), 0);
    binding.unInit()();
    UnbindDownloadEngine(binding);
}

TEST_F(EngineFilesTest, FailsWithoutAUsableArchive) {
    // A damaged archive, then none at all: nothing is unpacked or bound.
    std::string damaged = ReadBytes(QW_ENGINE_ARCHIVE);
    damaged[damaged.size() / 2] ^= 0x55;
    std::ofstream(payloads_.path() / "XUL" / "DFS", std::ios::binary) << damaged;
    EngineBinding binding;
    EXPECT_FALSE(PrepareEngineFiles(p(), Folder()));
    EXPECT_FALSE(BindVerifiedEngine(p(), binding, Folder()));
    fs::remove(payloads_.path() / "XUL" / "DFS");
    EXPECT_FALSE(PrepareEngineFiles(p(), Folder()));
    EXPECT_FALSE(BindVerifiedEngine(p(), binding, Folder()));
    EXPECT_FALSE(binding.bound);
    EXPECT_FALSE(fs::exists(Host(Folder() + "\\xldl.dll")));
}

}  // namespace
}  // namespace qw
