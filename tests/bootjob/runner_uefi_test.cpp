// The boot-time runner's contract on a UEFI PC over an in-memory one: the set's folder on the
// EFI system partition, BootNext while a job stays, and what the put-back removes (our
// firmware entries and files, never Windows').
#include <gtest/gtest.h>

#include "bootjob/efi_load_option.h"
#include "bootjob/fake_machine.h"
#include "bootjob/uefi_names.h"
#include "boottime/contract.h"

namespace qw::boottime {
namespace {

using test::FakeFiles;
using test::FakeMachine;

const std::string kDisk = "5f0c1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b";
const std::string kEsp = "0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9";
const std::string kC = "gpt:" + kDisk + "@3145728", kD = "gpt:" + kDisk + "@4194304";
const std::string kDigest = "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a";
const std::string kGlobal = bootjob::kEfiGlobalGuid;
const std::string kOnceShim = "\\EFI\\qingwei\\once\\shimx64.efi", kRvShim = "\\EFI\\qingwei\\rv\\shimx64.efi";

const std::string kRestoreLine =
    "Ghost.exe -nousb -clone,mode=pload,src=\"1:4\\QWGhost\\System\\image.gho:1\",dst=1:3 -fro -crcignore -sure -rb "
    "-fx -afile=\"GHOSTERR.TXT\" -qwsrc=" + kD + " -qwdst=" + kC;

std::string Entry(const std::string& description, const std::string& file) {
    bootjob::EfiLoadOption o;
    o.description = description;
    o.partitionNumber = 1;
    o.startLba = 2048;
    o.sizeLba = 2048;
    o.partitionGuid = kEsp;
    o.filePath = file;
    return bootjob::EncodeLoadOption(o);
}

bool Has(const FakeFiles& f, const std::string& path) { return f.files.count(path) > 0; }
std::string Text(const FakeFiles& f, const std::string& path) {
    const auto it = f.files.find(path);
    return it == f.files.end() ? "<missing>" : it->second.bytes;
}

class RunnerUefi : public ::testing::Test {
protected:
    FakeMachine pc;
    std::string console;
    BootLog log{[this](const std::string& l) { console += l; }};

    // Windows on GPT: sda1 the ESP, sda2 Microsoft's reserved partition, sda3 C:, sda4 D:;
    // the firmware has Windows Boot Manager first and our one-time entry Boot0001, which
    // started this boot (BootNext consumed).
    void SetUp() override {
        auto& d = pc.AddDisk("sda", 4);
        d.info.gpt = true;
        d.info.gptDiskGuid = kDisk;
        d.info.partitions[0].fileSystem = "vfat";
        d.info.partitions[0].gptGuid = kEsp;
        d.info.partitions[1].fileSystem = "";
        d.info.partitions[2].windowsLetter = 'C';
        d.info.partitions[3].windowsLetter = 'D';
        pc.uefi = true;
        SetVar("Boot0000", Entry("Windows Boot Manager", "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"));
        SetVar("Boot0001", Entry(bootjob::kUefiOneShot.description, kOnceShim));
        SetVar("BootOrder", bootjob::EncodeUint16List({0}));
        SetVar("BootCurrent", bootjob::EncodeUint16List({1}));
        auto& esp = Esp();
        esp.files["EFI/Microsoft/Boot/bootmgfw.efi"] = {"Windows' boot manager", kArchive};
        esp.files["EFI/Microsoft/Boot/BCD"] = {"Windows' store", kArchive};
        // As the staging writes it when the ESP had no \boot at all.
        esp.files["EFI/qingwei/grub-guard"] = {std::string("\\boot\\grub") + bootjob::kUefiGuardMadeBy + "\\boot" +
                                                   bootjob::kUefiGuardMadeBy,
                                               kArchive};
        esp.folders = {"boot", "boot/grub", "EFI/qingwei/once"};
    }
    FakeFiles& Esp() { return pc.Files("/dev/sda1"); }
    void SetVar(const std::string& name, const std::string& bytes) { pc.efi[{kGlobal, name}] = {7, bytes}; }
    std::string Var(const std::string& name) {
        const auto it = pc.efi.find({kGlobal, name});
        return it == pc.efi.end() ? "<missing>" : it->second.bytes;
    }
    void StageSet(const std::string& folder, const std::string& job, const std::string& jobName) {
        for (const char* f : bootjob::kUefiSetFiles) Esp().files[folder + "/" + f] = {f, kArchive};
        if (!job.empty()) Esp().files[folder + "/" + jobName] = {job, kArchive};
    }
    RunResult Run(const std::string& set, const std::string& dir, const std::string& part = kEsp) {
        return RunBootSet({set, "", "", dir, part}, pc, log);
    }
    bool Logged(const std::string& part) const { return console.find(part) != std::string::npos; }
    // The firmware's part at a start: BootNext consumed into BootCurrent.
    void FirmwareStarts() {
        const auto next = pc.efi.find({kGlobal, "BootNext"});
        if (next == pc.efi.end()) return;
        SetVar("BootCurrent", next->second.bytes);
        pc.efi.erase(next);
    }
};

// Starts of one one-shot job, each ending its tool one way, and what the ESP and the firmware
// hold after the last: while the job stays BootNext names our entry; once it is over our
// entry, BootNext, the set's folder and the \boot\grub made for it are gone.
TEST_F(RunnerUefi, AOneShotJobKeepsBootNextWhileItStaysAndPutsEverythingBackAfter) {
    enum Tool { Cut = -1, NotRun = -2 };
    struct Case {
        const char* name;
        std::string job;          // Ghost.ba_ ("" none)
        std::vector<int> starts;  // the tool's exit status at each start, or Cut / NotRun
        bool jobStays;
        std::vector<std::string> logged;
    } cases[] = {
        {"done", kRestoreLine + "\r\nrestart\r\n", {0}, false,
         {"working on E: = /dev/sda1, the partition qw.part names, holding \\EFI\\qingwei\\once\\shimx64.efi",
          "wrote E:\\EFI\\qingwei\\once\\ghost.try: attempt 1 of 2", "BootNext = Boot0001 (" + kOnceShim + ")",
          "the job is done", "deleted BootNext (Boot0001)", "deleted the firmware entry Boot0001", "deleted E:\\EFI\\qingwei\\once\\shimx64.efi",
          "deleted the folder E:\\EFI\\qingwei\\once", "deleted the folder E:\\boot\\grub, made for the sets",
          "deleted the folder E:\\boot, made for the sets", "deleted E:\\EFI\\qingwei\\grub-guard"}},
        {"failed with the target untouched", kRestoreLine + "\r\nrestart\r\n", {1}, false, {"failed before it touched"}},
        {"unfinished, then a power cut", kRestoreLine + "\r\nrestart\r\n", {3, Cut}, true,
         {"the job stays for one more attempt", "attempt 2 of 2", "BootNext = Boot0001"}},
        {"the second attempt given up", kRestoreLine + "\r\nrestart\r\n", {Cut, Cut, NotRun}, false,
         {"the job is given up", "deleted the firmware entry Boot0001"}},
        {"no job", "", {NotRun}, false, {"E: holds no \\EFI\\qingwei\\once\\Ghost.ba_; no job", "deleted the folder"}},
        {"a refused line", "format c:\r\n", {NotRun}, false, {"job refused", "deleted the firmware entry Boot0001"}},
    };
    for (const auto& c : cases) {
        FakeMachine fresh;
        pc = fresh;
        console.clear();
        SetUp();
        StageSet("EFI/qingwei/once", c.job, "Ghost.ba_");
        std::string bootNextWhileToolRan = "<not run>";
        pc.toolEffect = [&](FakeMachine&) { bootNextWhileToolRan = Var("BootNext"); };
        int runs = 0;
        for (const int start : c.starts) {
            FirmwareStarts();
            pc.powerCutDuringTool = start == Cut;
            pc.toolResult = ToolResult{true, start, false, "", "", ""};
            try {
                Run("one-shot", "/EFI/qingwei/once");
            } catch (const FakeMachine::PowerCut&) {
            }
            runs += start != NotRun;
            if (start != NotRun) {
                EXPECT_EQ(bootNextWhileToolRan, bootjob::EncodeUint16List({1})) << c.name << "\n" << console;
            }
        }
        EXPECT_EQ(pc.toolRuns, runs) << c.name;
        auto& esp = Esp();
        EXPECT_EQ(Has(esp, "EFI/qingwei/once/Ghost.ba_"), c.jobStays) << c.name << "\n" << console;
        EXPECT_EQ(Has(esp, "EFI/qingwei/once/shimx64.efi"), c.jobStays) << c.name;
        EXPECT_EQ(Var("Boot0001") != "<missing>", c.jobStays) << c.name;
        EXPECT_EQ(Var("BootNext"), c.jobStays ? bootjob::EncodeUint16List({1}) : "<missing>") << c.name;
        EXPECT_EQ(Has(esp, "EFI/qingwei/grub-guard"), c.jobStays) << c.name;
        // the ESP's folders as Windows left them, or as the staging made them while the job stays
        const std::vector<std::string> staged = {"boot", "boot/grub", "EFI/qingwei/once"};
        EXPECT_EQ(esp.folders, c.jobStays ? staged : std::vector<std::string>()) << c.name;
        // Windows' entry, order and files stay whatever happens.
        EXPECT_EQ(Var("Boot0000"), Entry("Windows Boot Manager", "\\EFI\\Microsoft\\Boot\\bootmgfw.efi")) << c.name;
        EXPECT_EQ(Var("BootOrder"), bootjob::EncodeUint16List({0})) << c.name;
        EXPECT_EQ(Text(esp, "EFI/Microsoft/Boot/BCD"), "Windows' store") << c.name;
        EXPECT_TRUE(Has(esp, "EFI/Microsoft/Boot/bootmgfw.efi")) << c.name;
        for (const auto& l : c.logged) EXPECT_TRUE(Logged(l)) << c.name << ": " << l << "\n" << console;
        if (c.starts.back() != Cut) {
            EXPECT_NE(Text(esp, "EFI/qingwei/qwboot.log").find(c.logged.back()), std::string::npos) << c.name;
        }
        EXPECT_FALSE(Has(esp, "qwboot.log")) << c.name;
        EXPECT_EQ(pc.openVolumes, 0) << c.name;
    }
}

// The entry's number comes from the firmware: BootCurrent when it is ours, else any entry
// starting our shim; without one the job still runs, and the log says a power cut is not
// coming back.
TEST_F(RunnerUefi, BootNextNamesTheEntryStartingTheSetsShim) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;  // Boot#### -> file, besides Boot0000
        uint16_t current;
        std::string bootNext;  // "<missing>" when none could be set
        std::string logged;
    } cases[] = {
        {"BootCurrent is ours", {{"Boot0003", kOnceShim}, {"Boot0004", "\\EFI\\QINGWEI\\ONCE\\SHIMX64.EFI"}}, 4,
         bootjob::EncodeUint16List({4}), "BootNext = Boot0004"},
        {"BootCurrent is another", {{"Boot0005", "\\efi\\qingwei\\once\\shimx64.efi"}}, 0, bootjob::EncodeUint16List({5}),
         "BootNext = Boot0005"},
        {"no entry of ours", {{"Boot0002", kRvShim}}, 0, "<missing>",
         "no firmware entry starts \\EFI\\qingwei\\once\\shimx64.efi: BootNext cannot be set, and a power cut now "
         "starts the firmware's normal order instead of coming back here"},
    };
    for (const auto& c : cases) {
        FakeMachine fresh;
        pc = fresh;
        console.clear();
        SetUp();
        pc.efi.erase({kGlobal, "Boot0001"});
        for (const auto& [name, file] : c.entries) SetVar(name, Entry("x", file));
        SetVar("BootCurrent", bootjob::EncodeUint16List({c.current}));
        StageSet("EFI/qingwei/once", kRestoreLine + "\r\nrestart\r\n", "Ghost.ba_");
        pc.toolResult = ToolResult{true, 3, false, "", "", ""};
        Run("one-shot", "/EFI/qingwei/once");
        EXPECT_TRUE(pc.toolRan) << c.name;
        EXPECT_EQ(Var("BootNext"), c.bootNext) << c.name << "\n" << console;
        EXPECT_TRUE(Logged(c.logged)) << c.name << "\n" << console;
    }
}

// The lasting restore entry's start reads its job in its folder and protects it; the firmware
// and the ESP stay as they are, and with them \boot\grub while a set is left.
TEST_F(RunnerUefi, TheRestoreEntryReadsItsJobInItsFolderAndChangesNothingElse) {
    SetVar("Boot0002", Entry(bootjob::kUefiRestoreEntry.description, kRvShim));
    SetVar("BootOrder", bootjob::EncodeUint16List({0, 2}));
    pc.efi.erase({kGlobal, "Boot0001"});
    SetVar("BootCurrent", bootjob::EncodeUint16List({2}));
    Esp().folders.push_back("EFI/qingwei/rv");
    StageSet("EFI/qingwei/rv", kRestoreLine + "\r\nrestart\r\n", "Ghost.RV_");
    std::map<std::pair<std::string, std::string>, std::string> efiBefore;
    for (const auto& [id, v] : pc.efi) efiBefore[id] = v.bytes;
    Run("restore-entry", "/EFI/qingwei/rv");
    EXPECT_TRUE(pc.toolRan) << console;
    EXPECT_TRUE(Logged("took E:\\EFI\\qingwei\\rv\\Ghost.RV_ as the job; it stays, protected")) << console;
    EXPECT_EQ(Esp().files.at("EFI/qingwei/rv/Ghost.RV_").attributes & kProtected, kProtected);
    for (const auto& [id, v] : pc.efi) EXPECT_EQ(efiBefore[id], v.bytes) << id.second;
    EXPECT_EQ(pc.efi.size(), efiBefore.size());
    for (const char* f : bootjob::kUefiSetFiles) EXPECT_TRUE(Has(Esp(), std::string("EFI/qingwei/rv/") + f)) << f;
    EXPECT_TRUE(Has(Esp(), "EFI/qingwei/grub-guard"));
    EXPECT_NE(Text(Esp(), "EFI/qingwei/qwboot.log").find("job line 2: restart"), std::string::npos);
}

// A one-shot job ending beside the restore entry's set: only its own entry and folder go,
// \boot\grub stays for the other set, and a backup's digest reaches the restore entry's job.
TEST_F(RunnerUefi, TheOneShotPutBackLeavesTheRestoreEntrysSetAndGivesItTheDigest) {
    const std::string bak = "\\QWGhost\\SystemBak\\QWOSBAK.GHO";
    const std::string backup = "Ghost.exe -nousb -clone,mode=pdump,src=\"1:3\",dst=\"1:4" + bak +
                               "\" -sure -rb -crcignore -fro -z3 -auto -afile=\"GHOSTERR.TXT\" -qwsrc=" + kC + " -qwdst=" + kD;
    const std::string restore = "Ghost.exe -nousb -clone,mode=pload,src=\"1:4" + bak +
                                ":1\",dst=1:3 -fro -crcignore -sure -rb -fx -afile=\"GHOSTERR.TXT\" -qwsrc=" + kD + " -qwdst=" + kC;
    SetVar("Boot0002", Entry(bootjob::kUefiRestoreEntry.description, kRvShim));
    SetVar("BootOrder", bootjob::EncodeUint16List({0, 1, 2}));
    Esp().folders.push_back("EFI/qingwei/rv");
    StageSet("EFI/qingwei/rv", restore + "\r\nrestart\r\n", "Ghost.RV_");
    StageSet("EFI/qingwei/once", backup + "\r\nrestart\r\n", "Ghost.ba_");
    pc.toolResult = ToolResult{true, 0, false, "", "", kDigest};
    Run("one-shot", "/EFI/qingwei/once");
    EXPECT_EQ(Var("Boot0001"), "<missing>") << console;
    EXPECT_EQ(Var("BootOrder"), bootjob::EncodeUint16List({0, 2}));
    EXPECT_TRUE(Logged("BootOrder 0000 0001 0002 is now 0000 0002")) << console;
    EXPECT_NE(Var("Boot0002"), "<missing>");
    EXPECT_FALSE(Has(Esp(), "EFI/qingwei/once/shimx64.efi"));
    EXPECT_TRUE(Has(Esp(), "EFI/qingwei/rv/shimx64.efi"));
    EXPECT_TRUE(Has(Esp(), "EFI/qingwei/grub-guard"));
    EXPECT_TRUE(std::count(Esp().folders.begin(), Esp().folders.end(), "boot/grub"));
    EXPECT_NE(Text(Esp(), "EFI/qingwei/rv/Ghost.RV_").find("-qwimage=sha256:" + kDigest), std::string::npos) << console;
    EXPECT_TRUE(Logged("E:\\EFI\\qingwei\\rv\\Ghost.RV_ now names the new image's SHA-256 " + kDigest)) << console;
}

// \boot\grub goes only while it is as the staging made it: empty. Holding anything, it is no
// longer ours alone, and only the guard goes.
TEST_F(RunnerUefi, ABootGrubFolderThatIsNoLongerEmptyStays) {
    StageSet("EFI/qingwei/once", "", "Ghost.ba_");
    Esp().files["boot/grub/grubenv"] = {"someone else's", kArchive};
    Run("one-shot", "/EFI/qingwei/once");
    EXPECT_TRUE(Logged("E:\\boot\\grub is not empty; it stays")) << console;
    EXPECT_EQ(Text(Esp(), "boot/grub/grubenv"), "someone else's");
    EXPECT_TRUE(std::count(Esp().folders.begin(), Esp().folders.end(), "boot")) << console;
    EXPECT_FALSE(Has(Esp(), "EFI/qingwei/grub-guard"));
    EXPECT_FALSE(Has(Esp(), "EFI/qingwei/once/shimx64.efi"));
}

// Where the set is looked for: only in the set's own folder, on a FAT partition that is no
// USB disk's; qw.part first, else the last drive holding the shim.
TEST_F(RunnerUefi, TheSetIsTakenFromItsOwnFolderOnAFatPartition) {
    struct Case {
        const char* name;
        std::string set, dir, part;
        bool runs;
        std::string logged;
    } cases[] = {
        {"another folder", "one-shot", "/EFI/Microsoft/Boot", kEsp, false,
         "qw.dir=/EFI/Microsoft/Boot is not the one-shot set's folder \\EFI\\qingwei\\once; nothing done"},
        {"the other set's folder", "restore-entry", "/EFI/qingwei/once", kEsp, false, "is not the restore-entry set's folder"},
        {"no qw.part", "one-shot", "/EFI/qingwei/once/", "", true, "working on E: = /dev/sda1, the last drive holding"},
        {"a qw.part of no partition", "one-shot", "/efi/QINGWEI/once", "11111111-2222-3333-4444-555555555555", true,
         "no FAT partition of GPT GUID 11111111-2222-3333-4444-555555555555 holds"},
    };
    for (const auto& c : cases) {
        FakeMachine fresh;
        pc = fresh;
        console.clear();
        SetUp();
        StageSet("EFI/qingwei/once", kRestoreLine + "\r\nrestart\r\n", "Ghost.ba_");
        // The same folder on an NTFS volume is never taken.
        pc.Files("/dev/sda4").files["EFI/qingwei/once/shimx64.efi"] = {"x", kArchive};
        pc.Files("/dev/sda4").files["EFI/qingwei/once/Ghost.ba_"] = {"x", kArchive};
        pc.toolResult = ToolResult{true, 0, false, "", "", ""};
        Run(c.set, c.dir, c.part);
        EXPECT_EQ(pc.toolRan, c.runs) << c.name << "\n" << console;
        EXPECT_TRUE(Logged(c.logged)) << c.name << "\n" << console;
        EXPECT_TRUE(Has(pc.Files("/dev/sda4"), "EFI/qingwei/once/Ghost.ba_")) << c.name;
    }
}

}  // namespace
}  // namespace qw::boottime
