// The fault-injection wrapper: every service reaches the inner platform, and each switch
// makes exactly the calls it names fail, recording that it fired.
#include "platform/sim/fault_platform.h"

#include <gtest/gtest.h>

#include "boot_fixture.h"

namespace qw {
namespace {

const char* const kPc = R"({"windows":{"major":6,"minor":1},
    "environment":{"SystemDrive":"C:","TEMP":"C:\\Temp"},
    "disks":[{"partitions":[{"size_gb":0.1},{"letter":"C"}]}],"folders":["C:\\Temp"]})";

TEST(FaultPlatform, WithoutSwitchesEveryCallReachesTheInnerPlatform) {
    test::TempMachine pc(kPc);
    sim::FaultPlatform f(pc.platform());
    auto& p = f.platform();
    EXPECT_EQ(p.env.Get("systemdrive").value_or(""), "C:");
    EXPECT_EQ(p.system.Version()->major, 6u);
    EXPECT_EQ(p.drives.DriveType('C'), kDriveFixed);
    EXPECT_TRUE(p.fileOps.WriteFile("C:\\a.txt", "a"));
    EXPECT_TRUE(p.fileOps.CopyFile("C:\\a.txt", "C:\\b.txt", false));
    EXPECT_TRUE(p.fileOps.WriteProfileString("s", "k", "v", "C:\\a.ini"));
    EXPECT_TRUE(p.fileOps.SetAttributes("C:\\b.txt", kAttrHidden));
    EXPECT_TRUE(p.fileOps.MoveFile("C:\\b.txt", "C:\\c.txt"));
    EXPECT_TRUE(p.fileOps.DeleteFile("C:\\c.txt"));
    EXPECT_TRUE(p.files.FileExists("C:\\a.txt"));
    EXPECT_TRUE(p.shell.CopyFileWithProgress("C:\\a.txt", "C:\\d.txt", "copy"));
    p.volumes.DefineRawDosDevice("Z:", "\\Device\\Harddisk0\\Partition1");
    EXPECT_EQ(p.volumes.QueryDosDevice("Z:"), "\\Device\\Harddisk0\\Partition1");
    EXPECT_TRUE(p.fileOps.WriteFile("C:\\Temp\\BCDEdit.exe", "editor"));
    const auto proc = p.processes.Start("\"C:\\Temp\\BCDEdit.exe\" /timeout 7", kShowHidden);
    ASSERT_TRUE(proc);
    EXPECT_EQ(proc->ExitCode(), 0u);
    EXPECT_NE(test::FileText(pc.machine(), "disk0p1", "\\Boot\\BCD").find("\"7\""), std::string::npos);
    EXPECT_TRUE(f.fired().empty());
}

TEST(FaultPlatform, EachSwitchFailsTheCallsItNames) {
    test::TempMachine pc(kPc);
    sim::FaultPlatform f(pc.platform());
    auto& p = f.platform();
    auto& faults = f.faults();
    ASSERT_TRUE(pc.platform().fileOps.WriteFile("C:\\boot.ini", "[boot loader]\r\n"));
    faults.failWriteFile = {"ghost.BA_"};
    faults.failCopyFile = {"\\boot.in_"};
    faults.failDeleteFile = {"keep"};
    faults.failSetAttributes = {"nvldr"};
    faults.failWriteProfileString = {"boot.ini"};
    faults.failMoveFile = {"move-me"};
    faults.failCreateFolders = {"QWGhost"};
    faults.hideFiles = {"hidden.txt"};
    faults.unsetEnvironment = {"TEMP"};
    faults.hideResources = {{"nt5", "ldr"}};

    EXPECT_FALSE(p.fileOps.WriteFile("C:\\Ghost.ba_", "job"));
    EXPECT_TRUE(p.fileOps.WriteFile("C:\\Ghost.RV_", "job")) << "only the named file fails";
    EXPECT_FALSE(p.fileOps.CopyFile("C:\\boot.ini", "C:\\boot.in_", false));
    EXPECT_FALSE(p.shell.CopyFileWithProgress("C:\\boot.ini", "C:\\boot.in_", "t"));
    EXPECT_TRUE(p.fileOps.CopyFile("C:\\boot.ini", "C:\\boot.rv", false));
    ASSERT_TRUE(p.fileOps.WriteFile("C:\\keep.txt", "k"));
    EXPECT_FALSE(p.fileOps.DeleteFile("C:\\keep.txt"));
    ASSERT_TRUE(p.fileOps.WriteFile("C:\\nvldr", "l"));
    EXPECT_FALSE(p.fileOps.SetAttributes("C:\\nvldr", kAttrProtected));
    EXPECT_FALSE(p.fileOps.WriteProfileString("boot loader", "timeout", "3", "C:\\boot.ini"));
    ASSERT_TRUE(p.fileOps.WriteFile("C:\\move-me", "m"));
    EXPECT_FALSE(p.fileOps.MoveFile("C:\\move-me", "C:\\moved"));
    EXPECT_FALSE(p.files.CreateFolders("C:\\QWGhost\\System"));
    ASSERT_TRUE(pc.platform().fileOps.WriteFile("C:\\hidden.txt", "h"));
    EXPECT_FALSE(p.files.FileExists("C:\\hidden.txt"));
    EXPECT_FALSE(p.fileOps.ReadFile("C:\\hidden.txt"));
    EXPECT_FALSE(p.fileOps.GetAttributes("C:\\hidden.txt"));
    EXPECT_FALSE(p.env.Get("temp"));
    EXPECT_TRUE(p.env.Get("SystemDrive"));
    EXPECT_FALSE(p.resources.Find("NT5", "LDR"));
    EXPECT_EQ(f.fired().size(), 13u);
    EXPECT_EQ(f.fired().front(), "write C:\\Ghost.ba_");
    // The inner platform saw none of the refused changes.
    EXPECT_EQ(test::FileText(pc.machine(), "disk0p2", "\\boot.ini"), "[boot loader]\r\n");
    EXPECT_EQ(test::FileText(pc.machine(), "disk0p2", "\\Ghost.ba_"), "<missing>");
}

// As under Wine: no physical drive answers, whichever of its queries is asked; the volumes do.
// Firmware variables and empty folders: the switches fail only the names they hold.
TEST(FaultPlatform, FirmwareVariablesAndFolderRemovalFailByName) {
    test::TempMachine pc(R"({"windows":{"major":6,"minor":2},"firmware":"uefi",
        "environment":{"SystemDrive":"C:"},
        "disks":[{"style":"gpt","partitions":[{"size_gb":0.1,"type_guid":"c12a7328-f81f-11d2-ba4b-00a0c93ec93b"},
                                              {"letter":"C"}]}],"folders":["C:\\a","C:\\b"]})");
    sim::FaultPlatform f(pc.platform());
    f.faults().failReadFirmwareVariable = {"BootOrder"};
    f.faults().failWriteFirmwareVariable = {"BootNext"};
    f.faults().failRemoveFolder = {"C:\\a"};
    auto& p = f.platform();
    const std::string global = "8be4df61-93ca-11d2-aa0d-00e098032b8c";
    EXPECT_EQ(p.system.ReadFirmwareVariable("BootOrder", global).state, FirmwareRead::State::Failed);
    EXPECT_EQ(p.system.ReadFirmwareVariable("Boot0000", global).state, FirmwareRead::State::Found);
    EXPECT_FALSE(p.system.WriteFirmwareVariable("BootNext", global, {7, std::string("\1\0", 2)}));
    EXPECT_TRUE(p.system.WriteFirmwareVariable("Boot0005", global, {7, "x"}));
    EXPECT_FALSE(p.files.RemoveEmptyFolder("C:\\a"));
    EXPECT_TRUE(p.files.FolderExists("C:\\a"));
    ASSERT_TRUE(p.fileOps.WriteFile("C:\\b\\kept.txt", "x"));
    EXPECT_FALSE(p.files.RemoveEmptyFolder("C:\\b")) << "only an empty folder goes";
    ASSERT_TRUE(p.fileOps.DeleteFile("C:\\b\\kept.txt"));
    EXPECT_TRUE(p.files.RemoveEmptyFolder("C:\\b"));
    EXPECT_FALSE(p.files.FolderExists("C:\\b"));
    EXPECT_EQ(f.fired().size(), 3u);
}

TEST(FaultPlatform, SilentPhysicalDrivesAnswerNoQueryOfTheirs) {
    test::TempMachine pc(kPc);
    sim::FaultPlatform f(pc.platform());
    auto& v = f.platform().volumes;
    const struct {
        const char* query;
        std::function<bool()> answers;
    } cases[] = {
        {"bus type", [&] { return v.PhysicalDiskBusType(0).has_value(); }},
        {"partition offsets", [&] { return v.PhysicalDiskPartitionOffsets(0).has_value(); }},
        {"signature", [&] { return v.DiskSignature(0).has_value(); }},
        {"layout", [&] { return v.PhysicalDiskLayout(0).has_value(); }},
        {"encryption", [&] { return v.IsBitLockerVolume('C').has_value(); }},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.answers()) << c.query;
    EXPECT_EQ(v.PhysicalDiskLayout(0), pc.platform().volumes.PhysicalDiskLayout(0));
    f.faults().physicalDrivesSilent = true;
    for (const auto& c : cases) {
        EXPECT_FALSE(c.answers()) << c.query;
        EXPECT_EQ(f.fired().back(), "physical-drive 0") << c.query;
    }
    EXPECT_EQ(f.fired().size(), 5u);
    EXPECT_TRUE(v.FirstExtent('C'));
}

TEST(FaultPlatform, ProgramsCanFailToStartOrEndWithoutEffect) {
    test::TempMachine pc(kPc);
    sim::FaultPlatform f(pc.platform());
    auto& p = f.platform();
    auto& faults = f.faults();
    ASSERT_TRUE(p.fileOps.WriteFile("C:\\Temp\\BCDEdit.exe", "editor"));
    ASSERT_TRUE(p.fileOps.WriteFile("C:\\Temp\\DSPT.EXE", "tool"));
    const std::string editor = "\"C:\\Temp\\BCDEdit.exe\"";
    faults.failStart = {"dspt"};
    faults.fakeRun = {{"/export", 0}, {"/timeout", 1}};
    std::vector<std::string> after;
    faults.afterRun = {{"/create", [&](const std::string& line) { after.push_back(line); }}};

    EXPECT_FALSE(p.processes.Start("\"C:\\Temp\\DSPT.EXE\" 0 /mbr /noback /y", kShowHidden));
    EXPECT_FALSE(p.processes.Exec("\"C:\\Temp\\DSPT.EXE\" 0 /mbr /noback /y", kShowHidden));
    const auto exported = p.processes.Start(editor + " /export C:\\Boot\\BCD_", kShowHidden);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->ExitCode(), 0u) << "the editor says it exported";
    EXPECT_FALSE(p.files.FileExists("C:\\Boot\\BCD_")) << "but wrote nothing";
    const auto timeout = p.processes.Start(editor + " /timeout 3", kShowHidden);
    EXPECT_EQ(timeout->ExitCode(), 1u);
    const std::string store = test::FileText(pc.machine(), "disk0p1", "\\Boot\\BCD");
    EXPECT_EQ(store.find("\"3\""), std::string::npos);
    const auto created = p.processes.Start(editor +
                                               " /create {B3CA8E0F-B903-4D4D-BB12-69359F196E93} /d \"t\" "
                                               "/application bootsector",
                                           kShowHidden);
    EXPECT_EQ(created->ExitCode(), 0u);
    EXPECT_EQ(after.size(), 1u);

    faults.ignoreDefineDosDevice = true;
    p.volumes.DefineRawDosDevice("Z:", "\\Device\\Harddisk0\\Partition1");
    EXPECT_EQ(p.volumes.QueryDosDevice("Z:"), "");
    faults.everyLetterInUse = true;
    for (char l = 'A'; l <= 'Z'; ++l) EXPECT_TRUE(p.drives.TotalBytes(l)) << l;
}

}  // namespace
}  // namespace qw
