// Profiles that cannot make a machine give one clear error naming the file.
#include <gtest/gtest.h>

#include "sim_fixture.h"

namespace qw {
namespace {

TEST(ParseProfile, RejectsBadProfilesWithTheProblemNamed) {
    struct Case {
        std::string json;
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
        {R"({"windows":{"major":5,"minor":1},"disks":[{"bus":"nvm"}]})", "disk 0: bus must be ata, sata, scsi, nvme or usb"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"bus":""}]})", "disk 0: bus must be ata, sata, scsi, nvme or usb"},
        // GPT identities: GUID texts of GPT disks.
        {R"({"windows":{"major":6,"minor":1},"disks":[{"gpt_disk_guid":"0c1d2e3f-4a5b-4c6d-8e7f-000000000001"}]})", "disk 0: gpt_disk_guid is for GPT disks only"},
        {R"({"windows":{"major":6,"minor":1},"disks":[{"partitions":[{"type_guid":"c12a7328-f81f-11d2-ba4b-00a0c93ec93b"}]}]})", "disk 0 partition 1: type_guid is for GPT disks only"},
        {R"({"windows":{"major":6,"minor":1},"disks":[{"partitions":[{"partition_guid":"6e1f0a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b"}]}]})", "disk 0 partition 1: partition_guid is for GPT disks only"},
        {R"({"windows":{"major":6,"minor":1},"disks":[{"style":"gpt","gpt_disk_guid":"{0c1d2e3f-4a5b-4c6d-8e7f-000000000001}"}]})", "disk 0: gpt_disk_guid must be a GUID such as"},
        {R"({"windows":{"major":6,"minor":1},"disks":[{"style":"gpt","gpt_disk_guid":"0c1d2e3f4a5b4c6d8e7f000000000001"}]})", "disk 0: gpt_disk_guid must be a GUID"},
        {R"({"windows":{"major":6,"minor":1},"disks":[{"style":"gpt","partitions":[{"type_guid":"esp"}]}]})", "disk 0 partition 1: type_guid must be a GUID"},
        {R"({"windows":{"major":6,"minor":1},"disks":[{"style":"gpt","partitions":[{"type_guid":7}]}]})", "disk 0 partition 1: type_guid must be a GUID"},
        {R"({"windows":{"major":6,"minor":1},"disks":[{"style":"gpt","partitions":[{},{"partition_guid":"00000000-0000-0000-0000-000000000000"}]}]})", "disk 0 partition 2: partition_guid must be a GUID"},
        {R"({"windows":{"major":6,"minor":1},"disks":[{"style":"gpt","partitions":[{"partition_guid":"6e1f0a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5g"}]}]})", "disk 0 partition 1: partition_guid must be a GUID"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"size_gb":1,"free_gb":2}]}]})", "free space exceeds the size"},
        {R"({"windows":{"major":5,"minor":1},"registry":{"HKLM\\Software":{}}})", "does not start with a root key name"},
        {R"({"windows":{"major":5,"minor":1},"registry":{"HKEY_CURRENT_USER\\A":{"v":{"type":"REG_QWORD","data":"1"}}}})", "unknown registry value type"},
        {R"({"windows":{"major":5,"minor":1},"registry":{"HKEY_CURRENT_USER\\A":{"v":[1]}}})", "a value is a text, a number or an object"},
        {R"({"windows":{"major":5,"minor":1},"firmware":"coreboot"})", "firmware must be bios or uefi"},
        {R"({"windows":{"major":5,"minor":1},"other_drives":[{"letter":"E","type":"floppy"}]})", "other_drives type must be"},
        {R"({"windows":{"major":5,"minor":1},"environment":{"A":5}})", "unexpected value"},
        // Numbers out of the range their use allows, named by their key.
        {R"({"windows":{"major":1099511627776,"minor":1}})", "windows.major must be a whole number from 0 to 4294967295"},
        {R"({"windows":{"major":1e400,"minor":1}})", "not valid JSON ([json.exception.out_of_range.406] number overflow"},
        {R"({"windows":{"major":5,"minor":1e300}})", "windows.minor must be a whole number"},
        {R"({"windows":{"major":5,"minor":1,"build":1e300}})", "windows: build must be a whole number"},
        {R"({"windows":{"major":5,"minor":1,"product_type":256}})", "windows: product_type must be a whole number from 0 to 255"},
        {R"({"windows":{"major":5,"minor":1},"processor_architecture":-1})", "processor_architecture must be"},
        {R"({"windows":{"major":5,"minor":1},"server_r2":1e300})", "server_r2 must be a whole number"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{}],"boot_disk":1})", "boot_disk (the number of a listed disk) must be"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"size_gb":1e300}]}]})", "disk 0 partition 1: size_gb must be a number from 0 to"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"size_gb":-1}]}]})", "disk 0 partition 1: size_gb must be"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"size_bytes":1e300}]}]})", "disk 0 partition 1: size_bytes must be"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"free_gb":1e300}]}]})", "disk 0 partition 1: free_gb must be"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"offset":9223372036854775000}]}]})", "disk 0 partition 1: offset must be"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"first_offset":1e300}]})", "disk 0: first_offset must be"},
        {R"({"windows":{"major":5,"minor":1},"other_drives":[{"letter":"E","type":"cdrom","media":{"size_gb":1e300}}]})", "other_drives media: size_gb must be"},
        {R"({"windows":{"major":5,"minor":1},"registry":{"HKEY_CURRENT_USER\\A":{"v":1099511627776}}})", "HKEY_CURRENT_USER\\A\\v must be a whole number from 0 to 4294967295"},
        {R"({"windows":{"major":5,"minor":1},"registry":{"HKEY_CURRENT_USER\\A":{"v":{"type":"REG_DWORD","data":1e300}}}})", "HKEY_CURRENT_USER\\A\\v: data must be a whole number"},
        {R"({"windows":{"major":5,"minor":1},"registry":{"HKEY_CURRENT_USER\\A":{"v":{"type":1e300,"data":"x"}}}})", "HKEY_CURRENT_USER\\A\\v: type must be a whole number"},
        // Layouts no PC can have.
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"size_gb":10},{"offset":2097152}]}]})", "disk 0: partitions 1 and 2 overlap"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"number":2},{"number":2}]}]})", "disk 0: partition number 2 used twice"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"number":0}]}]})", "disk 0 partition 1: number must be a whole number from 1 to 128"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"number":300}]}]})", "disk 0 partition 1: number must be"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"number":-1}]}]})", "disk 0 partition 1: number must be"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"number":0.5}]}]})", "disk 0 partition 1: number must be"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"offset":-512}]}]})", "disk 0 partition 1: offset must be"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"size_bytes":0}]}]})", "disk 0 partition 1: size must be more than 0"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"size_bytes":1125899906842624},{}]}]})", "disk 0 partition 2: offset must be"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}],"other_drives":[{"letter":"c","type":"cdrom"}]})", "drive letter C: used twice"},
        // Nesting the JSON reader would recurse through.
        {(R"({"windows":{"major":5,"minor":1},"registry":{"HKEY_CURRENT_USER\\A":{"v":)" + std::string(50000, '[')), "nested deeper than 64 levels"},
        // The files, folders and attributes to create.
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}],"files":["a","b"]})", "files must be an object of Windows path -> text"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}],"files":"C:\\a"})", "files must be an object"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}],"files":{"C:\\a\u0000b":"x"}})", "files: \"C:\\a?b\" holds a character no Windows name can hold"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}],"files":{"C:\\":"x"}})", "files: \"C:\\\" names a drive's root"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}],"files":{"C:\\a\\..":"x"}})", "names a drive's root"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}],"files":{"\\\\srv\\share\\x":"x"}})", "files: \"\\\\srv\\share\\x\" must be a full Windows path"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}],"files":{"x.txt":"x"}})", "must be a full Windows path"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}],"files":{"Q:\\x":"x"}})", "files: \"Q:\\x\" is on no volume of this machine"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}],"files":{"C:\\x":5}})", "files: \"C:\\x\" must be a text"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}],"folders":"C:\\a"})", "folders must be a list"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}],"folders":["C:"]})", "folders: \"C:\" must be a full Windows path"},
        {R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}],"attributes":{"C:\\a|b":"H"}})", "attributes: \"C:\\a|b\" holds a character"},
    };
    for (const auto& c : cases) {
        try {
            sim::ParseProfile(c.json, "bad.json");
            ADD_FAILURE() << "accepted: " << c.json.substr(0, 300);
        } catch (const sim::MachineError& e) {
            const std::string msg = e.what();
            EXPECT_EQ(msg.rfind("bad.json: ", 0), 0u) << msg;
            EXPECT_NE(msg.find(c.problem), std::string::npos) << msg.substr(0, 300);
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
