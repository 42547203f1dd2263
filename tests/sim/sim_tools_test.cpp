// The outside programs of the simulated PC (the editor, the MBR tool, the restart command),
// the profile's boot layout and the boot files a new machine gets.
#include "platform/sim/sim_tools.h"

#include <gtest/gtest.h>

#include "boot_fixture.h"
#include "platform/sim/bcd_store.h"

namespace qw {
namespace {

// The first partition has no letter, so the tests name it by its volume id disk0p1 or through a
// drive letter they map themselves. C: is disk0p2 and holds Windows, and D: is the third
// partition. C:\Temp receives the tool files, and D:\Boot is there so that one export has a
// lettered target that works.
const char* const kWin7 = R"({"windows":{"major":6,"minor":1},
    "environment":{"SystemDrive":"C:","SystemRoot":"C:\\Windows","TEMP":"C:\\Temp"},
    "disks":[{"partitions":[{"size_gb":0.1},{"letter":"C"},{"letter":"D"}]}],
    "folders":["C:\\Temp","D:\\Boot"]})";
// The path is quoted as on a real command line, and a test has to write a file at this path before
// the tool can start.
const char* const kEditor = "\"C:\\Temp\\BCDEdit.exe\"";
// The same id is used to create the entry, to change it and to find it again in the parsed store.
const std::string kOneShot = "{B3CA8E0F-B903-4D4D-BB12-69359F196E93}";

// Reads and parses the file again on every call, so a check sees what a tool left on the disk. The
// file must exist and parse, because the result is dereferenced at once.
bcd::BcdStore Store(const sim::SimMachine& m) {
    return *bcd::BcdStore::Parse(test::FileText(m, "disk0p1", "\\Boot\\BCD"));
}

// A tool that does not start gives 0xFFFF, which differs from the exit codes 0 and 1 the tests
// expect from one that ran. The exit code is read straight after the start, with no wait between.
uint32_t RunTool(Platform& p, const std::string& line) {
    const auto proc = p.processes.Start(line, kShowHidden);
    return proc ? proc->ExitCode() : 0xFFFF;
}

TEST(SimTools, AGeneration6MachineStartsWithItsStoreOnTheActivePartition) {
    test::TempMachine pc(kWin7);
    const auto& m = pc.machine();
    EXPECT_EQ(m.ActivePartition()->volumeId, "disk0p1");
    EXPECT_EQ(m.WindowsPartition()->volumeId, "disk0p2");
    // Masking and comparing with the same constant asks for every bit of kAttrProtected, where a
    // plain non-zero test would pass with one of them.
    EXPECT_EQ(test::FileAttributes(m, "disk0p1", "\\bootmgr") & kAttrProtected, kAttrProtected);
    EXPECT_NE(test::FileText(m, "disk0p2", "\\Windows\\system32\\winload.exe"), "<missing>");
    // The store stays in a local because mgr, taken from it, is used in several later lines.
    const auto store = Store(m);
    const auto* mgr = store.BootManager();
    ASSERT_TRUE(mgr);
    EXPECT_EQ(mgr->Element("default"), sim::kWindowsEntryId);
    EXPECT_EQ(mgr->Element("timeout"), "30");
    EXPECT_EQ(mgr->displayOrder, std::vector<std::string>{sim::kWindowsEntryId});
    // HarddiskVolume2 is the second partition, disk0p2, which is C:, while the store itself lies
    // on disk0p1.
    EXPECT_EQ(store.Find(sim::kWindowsEntryId)->Element("osdevice"), "partition=\\Device\\HarddiskVolume2");
    EXPECT_EQ(store.Find(sim::kWindowsEntryId)->Element("description"), "Windows 7");
}

// The steps build on each other: /set needs the entry that /create made, and the refused export
// needs the BCD_ file of the first export.
TEST(SimTools, TheEditorRunsOnlyFromItsFileAndEditsTheSystemStore) {
    test::TempMachine pc(kWin7);
    auto& p = pc.platform();
    // The same command runs before and after the file is written, so the file alone accounts for
    // the change from 0xFFFF to 0.
    EXPECT_EQ(RunTool(p, std::string(kEditor) + " /timeout 5"), 0xFFFFu) << "no editor file yet";
    ASSERT_TRUE(p.fileOps.WriteFile("C:\\Temp\\BCDEdit.exe", "editor"));
    EXPECT_EQ(RunTool(p, std::string(kEditor) + " /timeout 5"), 0u);
    EXPECT_EQ(Store(pc.machine()).BootManager()->Element("timeout"), "5");

    // The unlettered first partition through a temporary letter, as the staging reaches it.
    p.volumes.DefineRawDosDevice("Z:", "\\Device\\Harddisk0\\Partition1");
    EXPECT_EQ(RunTool(p, std::string(kEditor) + " /export Z:\\Boot\\BCD_"), 0u);
    // The timeout was changed to 5 before this, so equal text shows that the export carries the
    // current store.
    EXPECT_EQ(test::FileText(pc.machine(), "disk0p1", "\\Boot\\BCD_"),
              test::FileText(pc.machine(), "disk0p1", "\\Boot\\BCD"));
    EXPECT_EQ(RunTool(p, std::string(kEditor) + " /create " + kOneShot + " /d \"" + test::kReinstallTitle +
                             "\" /application bootsector"),
              0u);
    // The second /create has another description, so the check of the description further down
    // would notice if it had replaced the first.
    EXPECT_EQ(RunTool(p, std::string(kEditor) + " /create " + kOneShot + " /d \"again\" /application bootsector"), 1u)
        << "an existing entry is not created twice";
    // Each way of naming a partition is stored as its volume path. Z: becomes HarddiskVolume1, so
    // the entry does not depend on a letter that is removed at the end of the test.
    struct Device {
        std::string given, kept;
    } devices[] = {
        {"Z:", "partition=\\Device\\HarddiskVolume1"},
        {"\\Device\\Harddisk0\\Partition1", "partition=\\Device\\HarddiskVolume1"},
        {"C:", "partition=\\Device\\HarddiskVolume2"},
        {"\\Device\\HarddiskVolume3", "partition=\\Device\\HarddiskVolume3"},
    };
    // Each turn overwrites the device element left by the one before, and the store is parsed
    // again to read it.
    for (const auto& d : devices) {
        EXPECT_EQ(RunTool(p, std::string(kEditor) + " /set " + kOneShot + " device partition=" + d.given), 0u)
            << d.given;
        EXPECT_EQ(Store(pc.machine()).Find(kOneShot)->Element("device"), d.kept) << d.given;
    }
    // Y: was never mapped, so it cannot be turned into a volume path, and the tool ends with 1.
    EXPECT_EQ(RunTool(p, std::string(kEditor) + " /set " + kOneShot + " device partition=Y:"), 1u) << "no such drive";
    EXPECT_EQ(Store(pc.machine()).Find(kOneShot)->Element("description"), test::kReinstallTitle);

    // The export refuses a protected target and a missing folder, as any file creation does.
    ASSERT_TRUE(p.fileOps.SetAttributes("Z:\\Boot\\BCD_", kAttrProtected));
    // The target exists from the first export and differs now only in its attributes, so the 1
    // comes from the protection.
    EXPECT_EQ(RunTool(p, std::string(kEditor) + " /export Z:\\Boot\\BCD_"), 1u);
    EXPECT_EQ(RunTool(p, std::string(kEditor) + " /export C:\\NoFolder\\BCD_"), 1u);
    EXPECT_EQ(RunTool(p, std::string(kEditor) + " /export D:\\Boot\\BCD_"), 0u);
    p.volumes.RemoveDosDevice("Z:");
}

// The cases show the rule: a disk number that exists, /mbr in either case and /y are needed,
// /noback may be left out, and an unknown switch such as /wipe refuses the whole command.
TEST(SimTools, TheMbrToolRecordsNewCodeForAnExistingDisk) {
    struct Case {
        const char* args;
        uint32_t exit;
        bool written;
    } cases[] = {
        {" 0 /mbr /noback /y", 0, true},  {" 0 /MBR /y", 0, true},
        {" 1 /mbr /noback /y", 1, false},                                 // no second disk
        {" 0 /noback /y", 1, false},      {" 0 /mbr /noback", 1, false},  // would wait for a key press
        {" /mbr /noback /y", 1, false},   {" 0 /mbr /noback /y /wipe", 1, false},
    };
    for (const auto& c : cases) {
        // Each case gets a new machine, or the "standard" code written by the first would still be
        // there for the ones that must write nothing. The "foreign" code in the profile makes a
        // write visible.
        test::TempMachine pc(R"({"windows":{"major":5,"minor":1},"environment":{"TEMP":"C:\\Temp"},
            "disks":[{"mbr_code":"foreign","partitions":[{"letter":"C"}]}],"folders":["C:\\Temp"]})");
        auto& p = pc.platform();
        ASSERT_TRUE(p.fileOps.WriteFile("C:\\Temp\\DSPT.EXE", "tool"));
        EXPECT_EQ(RunTool(p, std::string("\"C:\\Temp\\DSPT.EXE\"") + c.args), c.exit) << c.args;
        const auto& disk = pc.machine().profile().disks[0];
        EXPECT_EQ(sim::EffectiveMbrCode(pc.machine(), disk), c.written ? "standard" : "foreign") << c.args;
    }
}

// An ordinary cmd line comes first and must leave the key without a value, so it is the shutdown
// command that sets it and not the start of cmd.
TEST(SimTools, TheRestartCommandIsRecorded) {
    test::TempMachine pc(kWin7);
    auto& p = pc.platform();
    EXPECT_TRUE(p.processes.Exec("cmd /c del C:\\x", kShowHidden)) << "cmd starts";
    EXPECT_FALSE(pc.machine().StateValue(sim::kRestartRequestedKey));
    EXPECT_TRUE(p.processes.Exec("cmd /c shutdown /r /t 0 ", kShowHidden));
    EXPECT_EQ(pc.machine().StateValue(sim::kRestartRequestedKey).value_or(""), "1");
    // A second machine object opened on the same folder can know the value only from what was
    // saved there.
    EXPECT_EQ(sim::SimMachine::Open(pc.machine().dir()).StateValue(sim::kRestartRequestedKey).value_or(""), "1")
        << "kept in the machine's state";
}

TEST(SimProfileBoot, ProfilesSetFileAttributesByLetters) {
    // The attribute paths and letters differ in case from the files and from each other, as in
    // c:\BOOT.INI with "hsa" and C:\Boot with "H", and still have to match.
    test::TempMachine pc(R"({"windows":{"major":5,"minor":1},"boot_files":false,
        "disks":[{"partitions":[{"letter":"C"}]}],"folders":["C:\\Boot"],
        "files":{"C:\\boot.ini":"x","C:\\a":"a"},
        "attributes":{"c:\\BOOT.INI":"hsa","C:\\a":"","C:\\Boot":"H"}})");
    EXPECT_EQ(test::FileAttributes(pc.machine(), "disk0p1", "\\boot.ini"), kAttrHidden | kAttrSystem | kAttrArchive);
    // A failed query would give 0 here, so the check also shows that the file exists.
    EXPECT_EQ(pc.platform().fileOps.GetAttributes("C:\\a").value_or(0), 0x80u) << "none set";
    // The profile gives only "H", and the folder keeps its directory bit beside it.
    EXPECT_EQ(pc.platform().fileOps.GetAttributes("C:\\Boot").value_or(0), kAttrHidden | kAttrDirectory);
    // The first entry has a letter that is no attribute, and the second names a file the profile
    // does not make.
    for (const char* bad : {R"("C:\\boot.ini":"X")", R"("C:\\none":"R")"}) {
        const std::string json =
            std::string(R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}],
            "files":{"C:\\boot.ini":"x"},"attributes":{)") +
            bad + "}}";
        // The error leaves the constructor of TempMachine, whose folder member is already built by
        // then and so is still removed.
        EXPECT_THROW(test::TempMachine{json}, sim::MachineError) << bad;
    }
}

TEST(SimProfileBoot, LayoutDefaultsAndErrors) {
    // Puts a layout into one line: the boot disk, then each partition's volume id with A if active
    // and W if it holds Windows. "disk1p1AW" is the first partition of the second disk, with both
    // marks.
    const auto layout = [](const std::string& json) {
        const auto p = sim::ParseProfile(json, "p.json");
        std::string out = "boot " + std::to_string(p.bootDisk);
        for (const auto& d : p.disks)
            for (const auto& part : d.partitions)
                out += " " + part.volumeId + (part.active ? "A" : "") + (part.windows ? "W" : "");
        return out;
    };
    // Nothing is marked in the profile, so the first partition of the boot disk becomes the active
    // one, and the letter in SystemDrive picks the Windows partition.
    EXPECT_EQ(layout(R"({"windows":{"major":6,"minor":1},"environment":{"SystemDrive":"C:"},
        "disks":[{"partitions":[{"size_gb":1},{"letter":"C"}]}]})"),
              "boot 0 disk0p1A disk0p2W");
    // C: is on the second disk, so that one becomes the boot disk, and the only partition of the
    // first disk gets no A.
    EXPECT_EQ(layout(R"({"windows":{"major":6,"minor":1},"environment":{"SystemDrive":"C:"},
        "disks":[{"partitions":[{"letter":"D"}]},{"partitions":[{"letter":"C"}]}]})"),
              "boot 1 disk0p1 disk1p1AW")
        << "the Windows disk is the one the firmware starts";
    // Values that are given win over the defaults: disk 0 starts although Windows is on disk 1,
    // and E: is active although D: comes first.
    EXPECT_EQ(layout(R"({"windows":{"major":5,"minor":1},"boot_disk":0,
        "disks":[{"partitions":[{"letter":"D"},{"letter":"E","active":true}]},{"partitions":[{"letter":"C","windows":true}]}]})"),
              "boot 0 disk0p1 disk0p2A disk1p1W");
    // Among these are an unknown MBR code, two Windows partitions, two active partitions on one
    // disk, and boot disk 1 where only disk 0 exists.
    const char* const bad[] = {
        R"({"windows":{"major":5,"minor":1},"disks":[{"mbr_code":"grub","partitions":[]}]})",
        R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"windows":true},{"windows":true}]}]})",
        R"({"windows":{"major":5,"minor":1},"disks":[{"partitions":[{"active":true},{"active":true}]}]})",
        R"({"windows":{"major":5,"minor":1},"boot_disk":1,"disks":[{"partitions":[]}]})",
        R"({"windows":{"major":5,"minor":1},"other_drives":[{"letter":"E","type":"removable","media":true}]})",
    };
    for (const char* json : bad) EXPECT_THROW(sim::ParseProfile(json, "p.json"), sim::MachineError) << json;
}

}  // namespace
}  // namespace qw
