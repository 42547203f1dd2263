// Profiles that cannot make a machine give one clear error naming the file.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace qw {
namespace {

TEST(ParseProfile, RejectsBadProfilesWithTheProblemNamed) {
    struct Case {
        const char* json;
        const char* problem;
    } cases[] = {
        {"{", "not valid JSON"},
        {"[]", "a profile is a JSON object"},
        {"{}", "missing \"windows\""},
        {R"({"windows":{"major":"five","minor":1}})", "windows.major must be a number"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"CD"}]}]})", "letter must be one character"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"A"}]}]})", "letter must be C to Z"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"},{"letter":"c"}]}]})", "drive letter C: used twice"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"style":"apm"}]})", "disk style must be mbr or gpt"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"size_gb":1,"free_gb":2}]}]})", "free space exceeds the size"},
        {R"({"windows":{"major":5,"minor":1},"registry":{"HKLM\\Software":{}}})", "does not start with a root key name"},
        {R"({"windows":{"major":5,"minor":1},"registry":{"HKEY_CURRENT_USER\\A":{"v":{"type":"REG_QWORD","data":"1"}}}})", "unknown registry value type"},
        {R"({"windows":{"major":5,"minor":1},"registry":{"HKEY_CURRENT_USER\\A":{"v":[1]}}})", "a value is a text, a number or an object"},
        {R"({"windows":{"major":5,"minor":1},"firmware":"coreboot"})", "firmware must be bios or uefi"},
        {R"({"windows":{"major":5,"minor":1},"other_drives":[{"letter":"E","type":"floppy"}]})", "other_drives type must be"},
        {R"({"windows":{"major":5,"minor":1},"environment":{"A":5}})", "unexpected value"},
    };
    for (const auto& c : cases) {
        try {
            sim::ParseProfile(c.json, "bad.json");
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const sim::MachineError& e) {
            const std::string msg = e.what();
            EXPECT_EQ(msg.rfind("bad.json: ", 0), 0u) << msg;
            EXPECT_NE(msg.find(c.problem), std::string::npos) << msg;
            EXPECT_EQ(msg.find('\n'), std::string::npos) << msg;
        }
    }
}

TEST(SimMachine, OpenOfAFolderWithoutMachineNamesTheFile) {
    test::TempDir dir;
    try {
        sim::SimMachine::Open(dir.path());
        FAIL();
    } catch (const sim::MachineError& e) {
        EXPECT_NE(std::string(e.what()).find("machine.json"), std::string::npos);
    }
}

TEST(SimMachine, PathsIgnoreCaseAndStayInsideTheVolume) {
    test::TempMachine m(R"({"windows":{"major":5,"minor":1},"current_directory":"D:\\work",
        "disks":[{"partitions":[{"letter":"C"},{"letter":"D"}]}],"folders":["C:\\Program Files\\App"]})");
    auto& files = m.platform().files;
    EXPECT_TRUE(files.FolderExists("c:\\PROGRAM FILES\\app"));
    EXPECT_TRUE(files.FolderExists("C:\\Program Files\\App\\..\\..\\..\\Program Files"));
    EXPECT_FALSE(files.FolderExists("Q:\\"));
    EXPECT_TRUE(files.CreateFolders("\\rooted\\on\\d"));
    EXPECT_TRUE(files.FolderExists("D:\\rooted\\on\\d"));
    EXPECT_TRUE(files.CreateFolders("relative"));
    EXPECT_TRUE(files.FolderExists("D:\\work\\relative"));
    const auto host = m.machine().HostPath("C:\\..\\..\\..\\etc");
    ASSERT_TRUE(host);
    EXPECT_EQ(host->parent_path(), m.machine().dir() / "volumes" / "disk0p1");
}

TEST(SimMachine, ReopensFromItsFolder) {
    test::TempDir dir;
    auto m = sim::SimMachine::Create(test::ProfilesDir() / "win7-boot-partition.json", dir.path() / "pc");
    const auto again = sim::SimMachine::Open(dir.path() / "pc");
    ASSERT_EQ(again.profile().disks.size(), 2u);
    const auto& boot = again.profile().disks[0].partitions[0];
    EXPECT_EQ(boot.letter, 0);
    EXPECT_EQ(boot.offset, 1048576);
    EXPECT_EQ(again.profile().disks[0].partitions[1].offset, boot.offset + boot.length);
    EXPECT_EQ(again.profile().disks[0].partitions[1].number, 2u);
}

}  // namespace
}  // namespace qw
