// Image files of the simulated PC: a volume's files, folders and attributes round trip,
// and damaged or hostile images are refused.
#include "platform/sim/sim_image.h"

#include <gtest/gtest.h>

#include "boot_fixture.h"

namespace qw {
namespace {

TEST(SimImage, ASnapshotRestoresEveryFileFolderAndAttribute) {
    test::TempMachine pc(R"({"windows":{"major":5,"minor":1},"boot_files":false,
        "disks":[{"partitions":[{"letter":"C"},{"letter":"D"}]}],"folders":["C:\\Empty\\Inner"]})");
    const auto& m = pc.machine();
    const std::string binary("\0\xFF\x01\r\n\x80z", 7);
    test::PutFile(m, "disk0p1", "\\boot.ini", "[boot loader]\r\n", kAttrProtected | kAttrArchive);
    test::PutFile(m, "disk0p1", "\\WINDOWS\\system32\\kernel.bin", binary, kAttrSystem);
    test::PutFile(m, "disk0p1", "\\资料\\说明.txt", "中文", kAttrArchive);
    test::PutFile(m, "disk0p1", "\\x", "", kAttrReadOnly);
    const auto volumeC = test::Volume(m, "disk0p1");
    sim::StoreAttributes(m, m.VolumeFolder(volumeC) / "Empty", kAttrHidden);

    test::TempDir dir;
    sim::WriteSnapshot(m, volumeC, dir.path() / "c.gho");
    test::PutFile(m, "disk0p2", "\\old.txt", "old", kAttrReadOnly);
    sim::RestoreSnapshot(m, test::Volume(m, "disk0p2"), dir.path() / "c.gho");

    const auto original = sim::CaptureVolume(m, volumeC);
    const auto restored = sim::CaptureVolume(m, test::Volume(m, "disk0p2"));
    ASSERT_EQ(original.entries.size(), 9u);  // 4 files, 5 folders
    ASSERT_EQ(restored.entries.size(), original.entries.size());
    for (size_t i = 0; i < original.entries.size(); ++i) {
        const auto &a = original.entries[i], &b = restored.entries[i];
        EXPECT_EQ(a.path, b.path);
        EXPECT_EQ(a.folder, b.folder) << a.path;
        EXPECT_EQ(a.attributes, b.attributes) << a.path;
        EXPECT_EQ(a.bytes, b.bytes) << a.path;
    }
    EXPECT_EQ(test::FileText(m, "disk0p2", "\\old.txt"), "<missing>") << "the volume is replaced, not merged";
    EXPECT_EQ(test::FileAttributes(m, "disk0p2", "\\old.txt"), kAttrArchive) << "no attribute left of a gone file";
    EXPECT_EQ(test::FileText(m, "disk0p2", "\\WINDOWS\\system32\\kernel.bin"), binary);
}

TEST(SimImage, DamagedOrHostileImagesAreRefused) {
    const std::string head = "QWSIM-IMAGE 1\n";
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"no header", "{\"partitions\": []}"},
        {"other version", "QWSIM-IMAGE 2\n{\"partitions\": []}"},
        {"not JSON", head + "garbage"},
        {"no partitions", head + "{}"},
        {"escaping path", head + R"({"partitions":[{"entries":[{"path":"..\\evil","base64":""}]}]})"},
        {"rooted path", head + R"({"partitions":[{"entries":[{"path":"\\evil","base64":""}]}]})"},
        {"drive path", head + R"({"partitions":[{"entries":[{"path":"C:evil","base64":""}]}]})"},
        {"slash parent", head + R"({"partitions":[{"entries":[{"path":"a/../../../../X","base64":""}]}]})"},
        {"mixed parent", head + R"({"partitions":[{"entries":[{"path":"a\\b/..\\..\\..\\X","base64":""}]}]})"},
        {"host absolute", head + R"({"partitions":[{"entries":[{"path":"/tmp/qwsim-escape","base64":""}]}]})"},
        {"slash dot", head + R"({"partitions":[{"entries":[{"path":"a/./b","base64":""}]}]})"},
        {"NUL in name", head + R"({"partitions":[{"entries":[{"path":"a\u0000/../../X","base64":""}]}]})"},
        {"stream", head + R"({"partitions":[{"entries":[{"path":"a:b","base64":""}]}]})"},
        {"twice", head + R"({"partitions":[{"entries":[{"path":"a","base64":""},{"path":"A","base64":""}]}]})"},
        {"inside a file", head + R"({"partitions":[{"entries":[{"path":"a\\b","base64":""},{"path":"a","base64":""}]}]})"},
        {"huge attributes", head + R"({"partitions":[{"entries":[{"path":"a","base64":"","attributes":1e300}]}]})"},
        {"wide attributes", head + R"({"partitions":[{"entries":[{"path":"a","base64":"","attributes":1099511627776}]}]})"},
        {"deep nesting", head + std::string(100000, '[')},
        {"name too long", head + R"({"partitions":[{"entries":[{"path":")" + std::string(256, 'n') + R"(","base64":""}]}]})"},
        {"path too long", head + R"({"partitions":[{"entries":[{"path":")" + [] {
             std::string p;
             for (int i = 0; i < 9; ++i) p += std::string(120, 'n') + "\\";
             return p + "x";
         }() + R"(","base64":""}]}]})"},
        {"bad data", head + R"({"partitions":[{"entries":[{"path":"a","base64":"!!!!"}]}]})"},
        {"file without data", head + R"({"partitions":[{"entries":[{"path":"a"}]}]})"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(sim::ParseImage(c.bytes, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
    sim::SimImage image;
    image.partitions.push_back({"disk0p1 C:", "", "NTFS", {{"a", false, 0x20, "abc"}, {"b", false, 0x20, "abcd"}}});
    const auto back = sim::ParseImage(sim::SerializeImage(image));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->partitions[0].entries[0].bytes, "abc");
    EXPECT_EQ(back->partitions[0].entries[1].bytes, "abcd");
}

}  // namespace
}  // namespace qw

namespace qw {
namespace {

TEST(SimImage, ARestoreRefusesAnImageThatWouldWriteOutsideTheVolume) {
    test::TempMachine pc(R"({"windows":{"major":5,"minor":1},"boot_files":false,
        "disks":[{"partitions":[{"letter":"C"}]}]})");
    const auto& m = pc.machine();
    test::PutFile(m, "disk0p1", "\\keep.txt", "kept");
    const auto outside = m.dir().parent_path() / "escaped.txt";
    const auto image = m.dir().parent_path() / "evil.gho";
    std::ofstream(image, std::ios::binary)
        << "QWSIM-IMAGE 1\n"
        << R"({"partitions":[{"entries":[{"path":"a/../../../../escaped.txt","base64":"eA=="}]}]})";
    try {
        sim::RestoreSnapshot(m, test::Volume(m, "disk0p1"), image);
        ADD_FAILURE() << "restored";
    } catch (const sim::MachineError& e) {
        EXPECT_NE(std::string(e.what()).find("evil.gho: entry path a/../../../../escaped.txt leaves the volume"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_EQ(test::FileText(m, "disk0p1", "\\keep.txt"), "kept") << "nothing changes";
}

}  // namespace
}  // namespace qw
