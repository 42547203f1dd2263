// Knowing a boot payload on the simulated PC: stand-ins by their text, real payloads by the
// SHA-256 that a payload folder's MANIFEST lists, and the folders a machine staged from.
#include "platform/sim/payload_identity.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_resources.h"
#include "sim_fixture.h"

namespace qw {
namespace {

namespace fs = std::filesystem;

// SHA-256 of "abc" and of the empty text (FIPS 180-2 test vectors).
const std::string kAbcHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kEmptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

void WriteManifest(const fs::path& folder, const std::string& text) {
    fs::create_directories(folder);
    std::ofstream(folder / "MANIFEST", std::ios::binary) << text;
}

TEST(PayloadManifest, ReadsTheLinesOfSha256sumAndSkipsTheRest) {
    test::TempDir dir;
    const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    WriteManifest(dir.path(),
                  "# payloads built 2024\r\n"
                  "\r\n" +
                      upper + "  NT6/MBR\r\n" +          // upper-case hex, CR LF
                      kEmptyHash + " *nt5/ldr\n" +       // binary-mode mark, lower-case key
                      std::string(63, 'a') + "  PLD/IMA\n" +  // hash too short
                      std::string(64, 'g') + "  PLD/LDR\n" +  // no hex
                      std::string(64, 'b') + "  NOSLASH\n" + std::string(64, 'c') + "\n" +
                      std::string(64, 'd') + "\tPLD/MBR  \n");
    const auto m = sim::ReadManifest(dir.path());
    const std::map<std::string, std::string> expected = {
        {kAbcHash, "NT6/MBR"}, {kEmptyHash, "NT5/LDR"}, {std::string(64, 'd'), "PLD/MBR"}};
    EXPECT_EQ(m, expected);
    EXPECT_TRUE(sim::ReadManifest(dir.path() / "none").empty());
}

TEST(PayloadManifest, ARealPayloadPlaysAsTheStandInOfItsKey) {
    test::TempDir dir;
    WriteManifest(dir.path(), kAbcHash + "  NT6/MBR\n" + kEmptyHash + "  XYZ/ABC\n");
    const sim::PayloadIdentity identity(std::vector<fs::path>{dir.path()});

    std::string why;
    const auto mbr = identity.Identify("abc", &why);
    ASSERT_TRUE(mbr.has_value()) << why;
    EXPECT_EQ(mbr->type + "/" + mbr->name, "NT6/MBR");
    EXPECT_EQ(mbr->Value("bootsector-loads"), "NVLDR");

    // A stand-in is itself, listed or not.
    const std::string standIn = sim::FormatStandIn({"PLD", "MBR", {{"bootsector-loads", "RVLDR"}}});
    ASSERT_TRUE(identity.Identify(standIn).has_value());
    EXPECT_EQ(identity.Identify(standIn)->Value("bootsector-loads"), "RVLDR");

    EXPECT_FALSE(identity.Identify("", &why));
    EXPECT_NE(why.find("XYZ/ABC, which is no boot payload"), std::string::npos) << why;
    EXPECT_FALSE(identity.Identify("abd", &why));
    EXPECT_NE(why.find("is in no payload MANIFEST"), std::string::npos) << why;
    EXPECT_NE(why.find(dir.path().string()), std::string::npos) << why;
}

// The stand-in each key plays as is the one the build writes (docs/payload-stand-ins.md).
TEST(PayloadManifest, TheKeysPlayAsTheBuildsStandIns) {
    const fs::path built = sim::BuiltInPayloadFolder();
    if (!fs::exists(built / "STAND-INS")) GTEST_SKIP() << "the build carries real payloads";
    for (const char* key : {"NT5/IMA", "NT5/LDR", "NT6/MBR", "NT6/EDI", "PLD/IMA", "PLD/LDR", "PLD/MBR", "MBR/MB", "EFI/SHIM",
                            "EFI/GRUB", "EFI/KERN", "EFI/INRD", "EFI/OCFG", "EFI/RCFG"}) {
        SCOPED_TRACE(key);
        const std::string k = key;
        const std::string type = k.substr(0, k.find('/')), name = k.substr(k.find('/') + 1);
        std::ifstream in(built / type / name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        auto file = sim::ParseStandIn(bytes.str());
        ASSERT_TRUE(file.has_value());
        std::erase_if(file->values, [](const auto& v) { return v.first == "role"; });
        const auto ours = sim::StandInOfKey(type, name);
        ASSERT_TRUE(ours.has_value());
        EXPECT_EQ(ours->values, file->values);
    }
    EXPECT_FALSE(sim::StandInOfKey("NT5", "EXE").has_value());
}

TEST(PayloadManifest, AMachineRemembersTheFoldersItStagedFrom) {
    test::TempMachine pc(R"({"windows":{"major":5,"minor":1},
        "environment":{"SystemDrive":"C:","TEMP":"C:\\Temp"},
        "disks":[{"partitions":[{"letter":"C"}]}],"folders":["C:\\Temp"]})");
    test::TempDir a, b;
    sim::RememberPayloadFolder(pc.machine(), a.path());
    sim::RememberPayloadFolder(pc.machine(), b.path() / ".");
    sim::RememberPayloadFolder(pc.machine(), a.path());
    sim::RememberPayloadFolder(pc.machine(), sim::BuiltInPayloadFolder());
    const auto folders = sim::RememberedPayloadFolders(sim::SimMachine::Open(pc.machine().dir()));
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_TRUE(fs::equivalent(folders[0], a.path()));
    EXPECT_TRUE(fs::equivalent(folders[1], b.path()));

    // A platform on another payload folder remembers it once a payload is read from it.
    WriteManifest(a.path(), kAbcHash + "  NT6/MBR\n");
    test::TempDir c;
    fs::create_directories(c.path() / "NT6");
    std::ofstream(c.path() / "NT6" / "MBR", std::ios::binary) << "abc";
    sim::SimPlatform sp(pc.machine(), c.path());
    EXPECT_EQ(sim::RememberedPayloadFolders(pc.machine()).size(), 2u);
    EXPECT_EQ(sp.platform().resources.Find("nt6", "mbr"), "abc");
    EXPECT_EQ(sim::RememberedPayloadFolders(pc.machine()).size(), 3u);
}

}  // namespace
}  // namespace qw
