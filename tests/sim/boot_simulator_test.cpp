// The next start of hand-staged PCs: what boots, what the RAM disk and the imaging tool
// change, and the start after that.
#include "platform/sim/boot_simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "boot_fixture.h"
#include "platform/sim/ghost_job.h"
#include "platform/sim/sim_boot_machine.h"
#include "platform/sim/sim_image.h"

namespace qw {
namespace {

using sim::BootOutcome;

const std::string kOneShotId = "{B3CA8E0F-B903-4D4D-BB12-69359F196E93}";
const std::string kRestoreId = "{B3CA8E0F-B903-4D4D-BB12-69359F196E95}";
const std::string kEditor = "\"C:\\Temp\\BCDEdit.exe\"";

// The job as the staging writes it: the line with the identities it names on this machine.
std::string JobFile(const sim::SimMachine& m, const std::string& line) {
    return sim::IdentifiedGhostLine(m, line) + "\r\nrestart\r\n";
}

std::string RestoreLine(const std::string& src, const std::string& dst) {
    return "Ghost.exe -nousb -clone,mode=pload,src=\"" + src + ":1\",dst=" + dst +
           " -fro -crcignore -sure -rb -fx -afile=\"GHOSTERR.TXT\"";
}

bool HasStep(const sim::BootReport& r, const std::string& part) {
    return std::any_of(r.steps.begin(), r.steps.end(),
                       [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

// Marks the volume's current files as "the image's", writes its image to `imageHost`, then
// makes the volume differ from the image.
void MakeImageOf(const sim::SimMachine& m, const std::string& volumeId, const std::string& imageVolume,
                 const std::string& imagePath) {
    test::PutFile(m, volumeId, "\\from-image.txt", "restored", kAttrReadOnly | kAttrArchive);
    const auto host = sim::PathInVolume(m.VolumeFolder(test::Volume(m, imageVolume)), imagePath);
    std::filesystem::create_directories(host.parent_path());
    sim::WriteSnapshot(m, test::Volume(m, volumeId), host);
    std::filesystem::remove(sim::PathInVolume(m.VolumeFolder(test::Volume(m, volumeId)), "\\from-image.txt"));
    test::PutFile(m, volumeId, "\\old-only.txt", "before the restore");
}

// ---- generation 5 ----

const char* const kXp = R"({"windows":{"major":5,"minor":1},
    "environment":{"SystemDrive":"C:","SystemRoot":"C:\\WINDOWS","TEMP":"C:\\Temp"},
    "disks":[{"partitions":[{"letter":"C"},{"letter":"D"}]}],
    "folders":["C:\\Temp","D:\\QWGhost\\System"]})";

// Stages the one-time entry as the staging does on generation 5.
void StageXp(test::TempMachine& pc, const std::string& jobLine) {
    auto& ops = pc.platform().fileOps;
    ASSERT_TRUE(ops.WriteFile("C:\\Ghost.ba_", JobFile(pc.machine(), jobLine)));
    ASSERT_TRUE(ops.WriteFile("C:\\Novari.ima", test::RamDiskStandIn("one-shot")));
    ASSERT_TRUE(ops.WriteFile("C:\\nvldr", test::LoaderStandIn("Novari.ima")));
    ASSERT_TRUE(ops.SetAttributes("C:\\nvldr", kAttrProtected));
    ASSERT_TRUE(ops.SetAttributes("C:\\Novari.ima", kAttrProtected));
    ASSERT_TRUE(ops.CopyFile("C:\\boot.ini", "C:\\boot.in_", false));
    ASSERT_TRUE(ops.SetAttributes("C:\\boot.ini", kAttrArchive));
    ASSERT_TRUE(ops.WriteProfileString("boot loader", "timeout", "3", "C:\\boot.ini"));
    ASSERT_TRUE(ops.WriteProfileString("boot loader", "default", "C:\\nvldr", "C:\\boot.ini"));
    ASSERT_TRUE(ops.WriteProfileString("operating systems", "C:\\nvldr", test::kReinstallTitle, "C:\\boot.ini"));
    ASSERT_TRUE(ops.SetAttributes("C:\\boot.ini", kAttrProtected));
}

TEST(BootSimulator, Generation5RunsTheRamDiskThenTheRestoredWindows) {
    test::TempMachine pc(kXp);
    const auto& m = pc.machine();
    const std::string bootIni = test::FileText(m, "disk0p1", "\\boot.ini");
    MakeImageOf(m, "disk0p1", "disk0p2", "\\QWGhost\\System\\xp.gho");
    StageXp(pc, RestoreLine("1:2\\QWGhost\\System\\xp.gho", "1:1"));
    ASSERT_NE(test::FileText(m, "disk0p1", "\\boot.ini").find("C:\\nvldr=" + test::kReinstallTitleCp936),
              std::string::npos);

    const auto first = sim::BootOnce(pc.machine());
    EXPECT_EQ(first.outcome, BootOutcome::RamDisk) << first.Text();
    EXPECT_EQ(first.ramDisk, "one-shot");
    EXPECT_TRUE(HasStep(first, "NTLDR loads the boot-sector file C:\\nvldr")) << first.Text();
    // The restore formatted C:, which held the set and the job: nothing is left to put back.
    EXPECT_TRUE(HasStep(first, "C:\\Ghost.ba_ is gone: the imaging tool rewrote C:")) << first.Text();
    EXPECT_TRUE(first.cloneDone) << first.Text();
    EXPECT_FALSE(first.ghostError);
    EXPECT_TRUE(first.restartsAgain);
    EXPECT_EQ(first.jobLine.value_or("").rfind(RestoreLine("1:2\\QWGhost\\System\\xp.gho", "1:1"), 0), 0u);
    // C: now holds the image: its files, and the boot.ini and loader state from before the staging.
    EXPECT_EQ(test::FileText(m, "disk0p1", "\\from-image.txt"), "restored");
    EXPECT_EQ(test::FileAttributes(m, "disk0p1", "\\from-image.txt"), kAttrReadOnly | kAttrArchive);
    for (const char* gone : {"\\old-only.txt", "\\Ghost.ba_", "\\Novari.ima", "\\nvldr", "\\boot.in_"})
        EXPECT_EQ(test::FileText(m, "disk0p1", gone), "<missing>") << gone;
    EXPECT_EQ(test::FileText(m, "disk0p1", "\\boot.ini"), bootIni);
    EXPECT_FALSE(first.fileChanges.empty());
    EXPECT_NE(
        std::find(first.bootConfigChanges.begin(), first.bootConfigChanges.end(), "- boot.ini: default=C:\\nvldr"),
        first.bootConfigChanges.end())
        << first.Text();

    const auto second = sim::BootOnce(pc.machine());
    EXPECT_EQ(second.outcome, BootOutcome::Windows) << second.Text();
    EXPECT_EQ(second.windowsPartition, "disk0p1");
    EXPECT_TRUE(second.fileChanges.empty());
}

// The RAM disk reads the job from code page 936 as the boot-time runner does: a Chinese or
// accented path finds its image whatever the case of its letters; bytes that are no such
// text refuse the job, and the PC restarts with its partitions as they were.
TEST(BootSimulator, TheJobIsReadFromCodePage936) {
    struct Case {
        const char* what;
        std::string stored;   // the image's path on D:, UTF-8
        std::string jobPath;  // the job's path, code page 936
        std::string after;    // bytes behind the job's last line
        std::string shown;    // the job's path as the report shows it, "" when refused
        std::string step;     // part of the report's steps
    } cases[] = {
        {"an ASCII path", "\\QWGhost\\System\\xp.gho", "\\QWGhost\\System\\xp.gho", "", "\\QWGhost\\System\\xp.gho",
         "loaded from image 1:2\\QWGhost\\System\\xp.gho"},
        {"a Chinese path", "\\QWGhost\\System\\深度Win7.gho", "\\QWGhost\\System\\\xC9\xEE\xB6\xC8Win7.gho", "",
         "\\QWGhost\\System\\深度Win7.gho", "loaded from image 1:2\\QWGhost\\System\\深度Win7.gho"},
        {"a mixed-case Latin path", "\\QWGhost\\Système\\Été.gho", "\\QWGHOST\\syst\xA8\xA8me\\\xA8\xA6t\xA8\xA6.GHO", "",
         "\\QWGHOST\\système\\été.GHO", "loaded from image 1:2\\QWGHOST\\système\\été.GHO"},
        {"invalid bytes", "\\QWGhost\\System\\xp.gho", "\\QWGhost\\System\\xp\xFF.gho", "", "",
         "job refused: it is no code page 936 text: byte 0xFF at offset 61"},
        {"a trailing lead byte", "\\QWGhost\\System\\xp.gho", "\\QWGhost\\System\\xp.gho", "\xC9", "",
         "job refused: it is no code page 936 text: lead byte 0xC9 at offset"},
    };
    for (const auto& c : cases) {
        test::TempMachine pc(kXp);
        const auto& m = pc.machine();
        MakeImageOf(m, "disk0p1", "disk0p2", c.stored);
        StageXp(pc, RestoreLine("1:2" + c.jobPath, "1:1"));
        ASSERT_TRUE(pc.platform().fileOps.WriteFile("C:\\Ghost.ba_", JobFile(m, RestoreLine("1:2" + c.jobPath, "1:1")) + c.after));

        const auto first = sim::BootOnce(pc.machine());
        EXPECT_EQ(first.outcome, BootOutcome::RamDisk) << c.what << "\n" << first.Text();
        EXPECT_TRUE(HasStep(first, c.step)) << c.what << "\n" << first.Text();
        EXPECT_TRUE(first.restartsAgain) << c.what;
        EXPECT_EQ(first.cloneDone, !c.shown.empty()) << c.what << "\n" << first.Text();
        EXPECT_EQ(test::FileText(m, "disk0p1", "\\Ghost.ba_"), "<missing>") << c.what;
        if (c.shown.empty()) {
            EXPECT_FALSE(first.jobLine) << c.what;
            EXPECT_EQ(test::FileText(m, "disk0p1", "\\old-only.txt"), "before the restore") << c.what;
            EXPECT_EQ(test::FileText(m, "disk0p1", "\\from-image.txt"), "<missing>") << c.what;
        } else {
            EXPECT_EQ(first.jobLine.value_or("").rfind(RestoreLine("1:2" + c.shown, "1:1"), 0), 0u) << c.what;
            EXPECT_EQ(test::FileText(m, "disk0p1", "\\from-image.txt"), "restored") << c.what;
        }
    }
}

TEST(BootSimulator, Generation5FailedCloneStillPutsTheBootMenuBack) {
    test::TempMachine pc(kXp);
    const auto& m = pc.machine();
    const std::string bootIni = test::FileText(m, "disk0p1", "\\boot.ini");
    const uint32_t bootIniAttributes = test::FileAttributes(m, "disk0p1", "\\boot.ini");
    StageXp(pc, RestoreLine("1:2\\QWGhost\\System\\missing.gho", "1:1"));
    test::PutFile(m, "disk0p1", "\\pagefile.sys", "swap");

    const auto first = sim::BootOnce(pc.machine());
    EXPECT_EQ(first.outcome, BootOutcome::RamDisk) << first.Text();
    EXPECT_FALSE(first.cloneDone);
    ASSERT_TRUE(first.ghostError) << first.Text();
    EXPECT_NE(first.ghostError->find("missing.gho"), std::string::npos);
    EXPECT_TRUE(first.restartsAgain) << "the job's second line restarts";
    EXPECT_EQ(test::FileText(m, "disk0p1", "\\boot.ini"), bootIni);
    EXPECT_EQ(test::FileAttributes(m, "disk0p1", "\\boot.ini"), bootIniAttributes | kAttrProtected);
    for (const char* gone : {"\\Ghost.ba_", "\\Novari.ima", "\\nvldr", "\\boot.in_", "\\pagefile.sys"})
        EXPECT_EQ(test::FileText(m, "disk0p1", gone), "<missing>") << gone;
    EXPECT_NE(test::FileText(m, "disk0p1", "\\WINDOWS\\system32\\ntoskrnl.exe"), "<missing>");

    const auto second = sim::BootOnce(pc.machine());
    EXPECT_EQ(second.outcome, BootOutcome::Windows) << second.Text();
}

TEST(BootSimulator, Generation5RestoreEntryIsChosenByItsTitle) {
    test::TempMachine pc(kXp);
    const auto& m = pc.machine();
    auto& ops = pc.platform().fileOps;
    MakeImageOf(m, "disk0p1", "disk0p2", "\\QWGhost\\SystemBak\\QWOSBAK.GHO");
    ASSERT_TRUE(ops.WriteFile("C:\\Ghost.RV_", JobFile(m, RestoreLine("1:2\\QWGhost\\SystemBak\\QWOSBAK.GHO", "1:1"))));
    ASSERT_TRUE(ops.WriteFile("C:\\RV.ima", test::RamDiskStandIn("restore-entry")));
    ASSERT_TRUE(ops.WriteFile("C:\\rvldr", test::LoaderStandIn("RV.ima")));
    for (const char* f : {"C:\\rvldr", "C:\\RV.ima", "C:\\Ghost.RV_"}) ASSERT_TRUE(ops.SetAttributes(f, kAttrProtected));
    ASSERT_TRUE(ops.SetAttributes("C:\\boot.ini", kAttrArchive));
    ASSERT_TRUE(ops.WriteProfileString("boot loader", "timeout", "5", "C:\\boot.ini"));
    ASSERT_TRUE(ops.WriteProfileString("operating systems", "C:\\rvldr", test::kRestoreTitle, "C:\\boot.ini"));

    EXPECT_EQ(sim::BootOnce(pc.machine()).outcome, BootOutcome::Windows);
    const auto chosen = sim::BootOnce(pc.machine(), test::kRestoreTitle);
    EXPECT_EQ(chosen.outcome, BootOutcome::RamDisk) << chosen.Text();
    EXPECT_EQ(chosen.ramDisk, "restore-entry");
    EXPECT_TRUE(chosen.cloneDone) << chosen.Text();
    EXPECT_EQ(test::FileText(m, "disk0p1", "\\from-image.txt"), "restored");
    // boot.ini lives on the restored partition: an image older than the entry takes the entry away.
    EXPECT_NE(std::find(chosen.bootConfigChanges.begin(), chosen.bootConfigChanges.end(),
                        "- boot.ini: C:\\rvldr=" + test::kRestoreTitle),
              chosen.bootConfigChanges.end())
        << chosen.Text();
}

TEST(BootSimulator, AForeignMbrStartsNothingUntilTheMbrToolRewritesIt) {
    test::TempMachine pc(R"({"windows":{"major":5,"minor":1},
        "environment":{"SystemDrive":"C:","TEMP":"C:\\Temp"},
        "disks":[{"mbr_code":"foreign","partitions":[{"letter":"C"}]}],"folders":["C:\\Temp"]})");
    const auto first = sim::BootOnce(pc.machine());
    EXPECT_EQ(first.outcome, BootOutcome::Nothing);
    EXPECT_NE(first.failure.find("another boot manager"), std::string::npos) << first.Text();

    auto& p = pc.platform();
    ASSERT_TRUE(p.fileOps.WriteFile("C:\\Temp\\DSPT.EXE", "tool"));
    ASSERT_TRUE(p.processes.Start("\"C:\\Temp\\DSPT.EXE\" 0 /mbr /noback /y", kShowHidden));
    const auto second = sim::BootOnce(pc.machine());
    EXPECT_EQ(second.outcome, BootOutcome::Windows) << second.Text();
}

// ---- generation 6 ----

const char* const kWin7 = R"({"windows":{"major":6,"minor":1},
    "environment":{"SystemDrive":"C:","SystemRoot":"C:\\Windows","TEMP":"C:\\Temp"},
    "disks":[{"partitions":[{"size_gb":0.1},{"letter":"C"},{"letter":"D"}]}],
    "folders":["C:\\Temp","D:\\QWGhost\\System","D:\\QWGhost\\SystemBak"]})";

struct EntryKind {
    std::string id, title, jobFile, image, loader, sector;
    bool oneShot;
};
const EntryKind kOneShot{kOneShotId, test::kReinstallTitle, "Ghost.ba_", "Novari.ima", "nvldr", "nvldr.mbr", true};
const EntryKind kLasting{kRestoreId, test::kRestoreTitle, "Ghost.RV_", "RV.ima", "rvldr", "rvldr.mbr", false};

// Stages an entry as the staging does on generation 6 with Windows on partition 2: the
// files go to partition 1 through a temporary letter, then the editor's commands run.
void StageWin7(test::TempMachine& pc, const EntryKind& k, const std::string& jobLine, bool exportStore = true,
               const std::string& seconds = "5") {
    auto& p = pc.platform();
    auto& ops = p.fileOps;
    ASSERT_TRUE(ops.WriteFile("C:\\" + k.jobFile, JobFile(pc.machine(), jobLine)));
    p.volumes.DefineRawDosDevice("Z:", "\\Device\\Harddisk0\\Partition1");
    ASSERT_TRUE(ops.CopyFile("C:\\" + k.jobFile, "Z:\\" + k.jobFile, false));
    ASSERT_TRUE(ops.DeleteFile("C:\\" + k.jobFile));
    ASSERT_TRUE(ops.WriteFile("Z:\\" + k.image, test::RamDiskStandIn(k.oneShot ? "one-shot" : "restore-entry")));
    ASSERT_TRUE(ops.WriteFile("Z:\\" + k.loader, test::LoaderStandIn(k.image)));
    ASSERT_TRUE(ops.WriteFile("Z:\\" + k.sector, test::BootSectorStandIn(k.oneShot ? "NVLDR" : "RVLDR")));
    for (const auto& f : {k.loader, k.image, k.sector}) ASSERT_TRUE(ops.SetAttributes("Z:\\" + f, kAttrProtected));
    if (!k.oneShot) {
        ASSERT_TRUE(ops.SetAttributes("Z:\\" + k.jobFile, kAttrProtected));
    }
    ASSERT_TRUE(ops.WriteFile("C:\\Temp\\BCDEdit.exe", "editor"));
    std::vector<std::string> commands;
    if (exportStore) commands.push_back(" /export Z:\\Boot\\BCD_");
    commands.push_back(" /create " + k.id + " /d \"" + k.title + "\" /application bootsector");
    commands.push_back(" /set " + k.id + " path \\" + k.sector);
    commands.push_back(" /displayorder " + k.id + " /addlast");
    commands.push_back(" /timeout " + (k.oneShot ? std::string("3") : seconds));
    if (k.oneShot) commands.push_back(" /default " + k.id);
    commands.push_back(" /set " + k.id + " device partition=" + p.volumes.QueryDosDevice("Z:"));
    for (const auto& c : commands) {
        const auto proc = p.processes.Start(kEditor + c, kShowHidden);
        ASSERT_TRUE(proc);
        EXPECT_EQ(proc->ExitCode(), 0u) << c;
    }
    ASSERT_TRUE(ops.DeleteFile("C:\\Temp\\BCDEdit.exe"));
    p.volumes.RemoveDosDevice("Z:");
}

TEST(BootSimulator, Generation6StartsTheOneShotEntryOnTheBootPartition) {
    test::TempMachine pc(kWin7);
    const auto& m = pc.machine();
    const std::string store = test::FileText(m, "disk0p1", "\\Boot\\BCD");
    MakeImageOf(m, "disk0p2", "disk0p3", "\\QWGhost\\System\\win7.gho");
    StageWin7(pc, kOneShot, RestoreLine("1:3\\QWGhost\\System\\win7.gho", "1:2"));
    ASSERT_TRUE(pc.platform().processes.Exec("cmd /c shutdown /r /t 0 ", kShowHidden));
    pc.platform().volumes.DefineRawDosDevice("Y:", "\\Device\\Harddisk0\\Partition1");

    const auto first = sim::BootOnce(pc.machine());
    EXPECT_EQ(first.outcome, BootOutcome::RamDisk) << first.Text();
    EXPECT_TRUE(HasStep(first, "temporary letters Y: are gone")) << first.Text();
    EXPECT_TRUE(HasStep(first, "nvldr.mbr finds NVLDR on disk0p1")) << first.Text();
    EXPECT_TRUE(HasStep(first, "\\Boot\\BCD_ put back")) << first.Text();
    EXPECT_TRUE(first.cloneDone) << first.Text();
    EXPECT_TRUE(pc.machine().TempLetters().empty());
    EXPECT_FALSE(pc.machine().StateValue("restart_requested"));
    EXPECT_EQ(test::FileText(m, "disk0p1", "\\Boot\\BCD"), store) << "the store from before the staging is back";
    for (const char* gone : {"\\Ghost.ba_", "\\Novari.ima", "\\nvldr", "\\nvldr.mbr", "\\Boot\\BCD_"})
        EXPECT_EQ(test::FileText(m, "disk0p1", gone), "<missing>") << gone;
    EXPECT_EQ(test::FileText(m, "disk0p2", "\\from-image.txt"), "restored");
    EXPECT_EQ(test::FileText(m, "disk0p2", "\\old-only.txt"), "<missing>");
    EXPECT_NE(std::find(first.bootConfigChanges.begin(), first.bootConfigChanges.end(),
                        "- store: default " + kOneShotId + " \"" + test::kReinstallTitle + "\""),
              first.bootConfigChanges.end())
        << first.Text();

    const auto second = sim::BootOnce(pc.machine());
    EXPECT_EQ(second.outcome, BootOutcome::Windows) << second.Text();
    EXPECT_EQ(second.windowsPartition, "disk0p2");
}

// A boot loader reads no BitLocker-encrypted volume: a loader file only there is not found,
// and the RAM system's image there is not either.
TEST(BootSimulator, BootLoadersFindNothingOnAnEncryptedPartition) {
    struct Case {
        const char* name;
        bool encrypted;
        std::string moved;  // a file of the set moved from the boot partition to C:
        std::string step;   // what the report says
        BootOutcome outcome;
    } cases[] = {
        {"the loader on plain C:", false, "nvldr", "nvldr.mbr finds NVLDR on disk0p2", BootOutcome::RamDisk},
        {"the loader on encrypted C:", true, "nvldr", "nvldr.mbr finds no NVLDR on any partition", BootOutcome::Nothing},
        {"the RAM disk on plain C:", false, "Novari.ima", "find /Novari.ima -> disk0p2", BootOutcome::RamDisk},
        {"the RAM disk on encrypted C:", true, "Novari.ima", "Error 15: File not found (/Novari.ima)",
         BootOutcome::Nothing},
    };
    for (const auto& c : cases) {
        std::string profile = kWin7;
        if (c.encrypted) profile.replace(profile.find(R"({"letter":"C"})"), 14, R"({"letter":"C","bitlocker":true})");
        test::TempMachine pc(profile);
        const auto& m = pc.machine();
        MakeImageOf(m, "disk0p2", "disk0p3", "\\QWGhost\\System\\win7.gho");
        StageWin7(pc, kOneShot, RestoreLine("1:3\\QWGhost\\System\\win7.gho", "1:2"));
        const std::string bytes = test::FileText(m, "disk0p1", "\\" + c.moved);
        std::filesystem::remove(sim::PathInVolume(m.VolumeFolder(test::Volume(m, "disk0p1")), "\\" + c.moved));
        test::PutFile(m, "disk0p2", "\\" + c.moved, bytes, kAttrProtected);
        const auto r = sim::BootOnce(pc.machine());
        EXPECT_EQ(m.IsBitLocker(test::Volume(m, "disk0p2")), c.encrypted) << c.name;
        EXPECT_EQ(r.outcome, c.outcome) << c.name << "\n" << r.Text();
        EXPECT_TRUE(HasStep(r, c.step)) << c.name << "\n" << r.Text();
    }
}

TEST(BootSimulator, TheRestoreEntryRunsWhenChosenAndStaysInstalled) {
    test::TempMachine pc(kWin7);
    const auto& m = pc.machine();
    MakeImageOf(m, "disk0p2", "disk0p3", "\\QWGhost\\SystemBak\\QWOSBAK.GHO");
    StageWin7(pc, kLasting, RestoreLine("1:3\\QWGhost\\SystemBak\\QWOSBAK.GHO", "1:2"));

    const auto plain = sim::BootOnce(pc.machine());
    EXPECT_EQ(plain.outcome, BootOutcome::Windows) << "the restore entry is not the default\n" << plain.Text();

    const auto wrong = sim::BootOnce(pc.machine(), std::string("青苇"));
    EXPECT_EQ(wrong.outcome, BootOutcome::Nothing);
    EXPECT_NE(wrong.failure.find("\"Windows 7\", \"" + test::kRestoreTitle + "\""), std::string::npos) << wrong.failure;

    const auto chosen = sim::BootOnce(pc.machine(), test::kRestoreTitle);
    EXPECT_EQ(chosen.outcome, BootOutcome::RamDisk) << chosen.Text();
    EXPECT_EQ(chosen.ramDisk, "restore-entry");
    EXPECT_TRUE(chosen.cloneDone) << chosen.Text();
    EXPECT_TRUE(chosen.bootConfigChanges.empty()) << chosen.Text();
    EXPECT_EQ(test::FileText(m, "disk0p2", "\\from-image.txt"), "restored");
    for (const char* kept : {"\\Ghost.RV_", "\\RV.ima", "\\rvldr", "\\rvldr.mbr"})
        EXPECT_EQ(test::FileAttributes(m, "disk0p1", kept) & kAttrProtected, kAttrProtected) << kept;

    const auto again = sim::BootOnce(pc.machine(), test::kRestoreTitle);
    EXPECT_EQ(again.outcome, BootOutcome::RamDisk) << "the entry works at every start\n" << again.Text();
}

TEST(BootSimulator, AMenuWithoutWaitTimeCannotBeChosenFrom) {
    test::TempMachine pc(kWin7);
    StageWin7(pc, kLasting, RestoreLine("1:3\\QWGhost\\SystemBak\\QWOSBAK.GHO", "1:2"), true, "0");
    const auto r = sim::BootOnce(pc.machine(), test::kRestoreTitle);
    EXPECT_EQ(r.outcome, BootOutcome::Windows) << r.Text();
    EXPECT_TRUE(HasStep(r, "cannot be chosen")) << r.Text();
}

TEST(BootSimulator, WithoutTheStoreCopyTheOneShotEntryOutlivesItsFiles) {
    test::TempMachine pc(kWin7);
    const auto& m = pc.machine();
    MakeImageOf(m, "disk0p2", "disk0p3", "\\QWGhost\\System\\win7.gho");
    StageWin7(pc, kOneShot, RestoreLine("1:3\\QWGhost\\System\\win7.gho", "1:2"), false);

    const auto first = sim::BootOnce(pc.machine());
    EXPECT_EQ(first.outcome, BootOutcome::RamDisk) << first.Text();
    EXPECT_TRUE(first.cloneDone);
    EXPECT_TRUE(first.bootConfigChanges.empty()) << "nothing could put the store back\n" << first.Text();

    // The RAM disk deleted the boot-sector file the default entry still names.
    const auto second = sim::BootOnce(pc.machine());
    EXPECT_EQ(second.outcome, BootOutcome::Nothing) << second.Text();
    EXPECT_NE(second.failure.find("\\nvldr.mbr"), std::string::npos) << second.failure;

    const auto chosen = sim::BootOnce(pc.machine(), std::string("Windows 7"));
    EXPECT_EQ(chosen.outcome, BootOutcome::Windows) << "the user can still pick Windows\n" << chosen.Text();
}

// Starts of one staged restore, each ending the imaging tool one way, as the boot-time runner
// plays them: the job and the boot path to the RAM disk stay while a run did not finish, for
// one more attempt, never a third; the PC ends up in its Windows.
TEST(BootSimulator, AnUnfinishedRestoreRunsOnceMoreThenTheBootMenuIsBack) {
    using sim::ToolEnding;
    struct Case {
        const char* name;
        std::vector<ToolEnding> starts;  // the RAM disk's starts, in order
        bool restored;                   // C: holds the whole image afterwards
        const char* lastStep;            // in the last RAM-disk start
    } cases[] = {
        {"done", {ToolEnding::AsItGoes}, true, "the job is done"},
        {"cut, then done", {ToolEnding::PowerCut, ToolEnding::AsItGoes}, true, "the previous run of this job did not finish (E:\\ghost.try says attempt 1)"},
        {"failed after writing, then done", {ToolEnding::FailsAfterWriting, ToolEnding::AsItGoes}, true,
         "the job is done"},
        {"failed after writing twice", {ToolEnding::FailsAfterWriting, ToolEnding::FailsAfterWriting}, false,
         "the restore did not finish twice; partition 1:2 (C: = /dev/sda2) may be incomplete"},
        {"cut twice", {ToolEnding::PowerCut, ToolEnding::PowerCut, ToolEnding::AsItGoes}, false,
         "the restore did not finish twice; partition 1:2 (C: = /dev/sda2) may be incomplete"},
    };
    for (const auto& c : cases) {
        test::TempMachine pc(kWin7);
        const auto& m = pc.machine();
        const std::string store = test::FileText(m, "disk0p1", "\\Boot\\BCD");
        MakeImageOf(m, "disk0p2", "disk0p3", "\\QWGhost\\System\\win7.gho");
        StageWin7(pc, kOneShot, RestoreLine("1:3\\QWGhost\\System\\win7.gho", "1:2"));
        int toolRuns = 0;
        for (size_t i = 0; i < c.starts.size(); ++i) {
            const auto r = sim::BootOnce(pc.machine(), std::nullopt, c.starts[i]);
            ASSERT_EQ(r.outcome, BootOutcome::RamDisk) << c.name << " start " << i + 1 << "\n" << r.Text();
            toolRuns += r.jobLine.has_value();
            const bool cut = c.starts[i] == ToolEnding::PowerCut;
            EXPECT_EQ(r.powerCut, cut) << c.name;
            EXPECT_EQ(r.restartsAgain, !cut) << c.name;
            const bool last = i + 1 == c.starts.size();
            if (last) {
                EXPECT_TRUE(HasStep(r, c.lastStep)) << c.name << "\n" << r.Text();
                continue;
            }
            // Between the starts the job, its marker and the way to the RAM disk stay.
            EXPECT_NE(test::FileText(m, "disk0p1", "\\Ghost.ba_"), "<missing>") << c.name;
            EXPECT_EQ(test::FileText(m, "disk0p1", "\\ghost.try"), std::to_string(i + 1) + "\r\n") << c.name;
            EXPECT_NE(test::FileText(m, "disk0p1", "\\Boot\\BCD"), store) << c.name;
            EXPECT_NE(test::FileText(m, "disk0p1", "\\Novari.ima"), "<missing>") << c.name;
            // A run that stopped while writing left half the image on C:.
            EXPECT_EQ(test::FileText(m, "disk0p2", "\\old-only.txt"), "<missing>") << c.name;
        }
        EXPECT_EQ(toolRuns, std::min<int>(c.starts.size(), 2)) << c.name;
        for (const char* gone : {"\\Ghost.ba_", "\\ghost.try", "\\Novari.ima", "\\nvldr", "\\nvldr.mbr", "\\Boot\\BCD_"})
            EXPECT_EQ(test::FileText(m, "disk0p1", gone), "<missing>") << c.name << ": " << gone;
        EXPECT_EQ(test::FileText(m, "disk0p1", "\\Boot\\BCD"), store) << c.name;
        const auto image = sim::ParseImage(test::FileText(m, "disk0p3", "\\QWGhost\\System\\win7.gho"));
        ASSERT_TRUE(image);
        EXPECT_EQ(sim::CaptureVolume(m, test::Volume(m, "disk0p2")).entries.size() ==
                      image->partitions[0].entries.size(),
                  c.restored)
            << c.name;
        const auto next = sim::BootOnce(pc.machine());
        EXPECT_NE(next.outcome, BootOutcome::RamDisk) << c.name << ": the RAM disk never starts a third time\n"
                                                      << next.Text();
    }
}

TEST(BootSimulator, AMarkerWithoutAJobIsDeleted) {
    test::TempMachine pc(kWin7);
    const auto& m = pc.machine();
    StageWin7(pc, kOneShot, RestoreLine("1:3\\QWGhost\\System\\win7.gho", "1:2"));
    std::filesystem::remove(sim::PathInVolume(m.VolumeFolder(test::Volume(m, "disk0p1")), "\\Ghost.ba_"));
    test::PutFile(m, "disk0p1", "\\GHOST.TRY", "1\r\n");
    const auto r = sim::BootOnce(pc.machine());
    EXPECT_TRUE(HasStep(r, "\\ghost.try belonged to no job")) << r.Text();
    EXPECT_EQ(test::FileText(m, "disk0p1", "\\ghost.try"), "<missing>");
    EXPECT_EQ(sim::BootOnce(pc.machine()).outcome, BootOutcome::Windows);
}

// A one-time boot without a job is used up all the same: the old boot path comes back and
// the set's files go, so the next start is Windows again.
TEST(BootSimulator, TheOneShotRamDiskWithoutAJobPutsTheOldBootPathBack) {
    test::TempMachine pc(kWin7);
    const auto& m = pc.machine();
    StageWin7(pc, kOneShot, RestoreLine("1:3\\QWGhost\\System\\win7.gho", "1:2"));
    std::filesystem::remove(sim::PathInVolume(m.VolumeFolder(test::Volume(m, "disk0p1")), "\\Ghost.ba_"));
    test::PutFile(m, "disk0p1", "\\pagefile.sys", "kept without a job");
    const auto r = sim::BootOnce(pc.machine());
    EXPECT_EQ(r.outcome, BootOutcome::RamDisk) << r.Text();
    EXPECT_FALSE(r.jobLine);
    EXPECT_TRUE(r.restartsAgain);
    EXPECT_TRUE(HasStep(r, "holds no Ghost.ba_; no job")) << r.Text();
    EXPECT_FALSE(r.bootConfigChanges.empty()) << r.Text();
    for (const char* f : {"\\Novari.ima", "\\nvldr", "\\nvldr.mbr", "\\Boot\\BCD_"})
        EXPECT_EQ(test::FileText(m, "disk0p1", f), "<missing>") << f;
    EXPECT_EQ(test::FileText(m, "disk0p1", "\\pagefile.sys"), "kept without a job");

    const auto next = sim::BootOnce(pc.machine());
    EXPECT_EQ(next.outcome, BootOutcome::Windows) << next.Text();
}

// Jobs the RAM system must not run as they stand, or cannot count: each ends with the old
// boot path back, the target partition as it was and no job left to start again.
TEST(BootSimulator, AJobThatCannotRunSafelyIsDroppedWithTheTargetUntouched) {
    const std::string image = "1:3\\QWGhost\\System\\win7.gho";
    struct Case {
        const char* what;
        std::string job;     // the job file's bytes; empty: the staging's job for the restore line
        bool makeMarkerFolder;  // a folder stands where the attempt marker goes
        bool toolRuns;
        const char* step;
    } cases[] = {
        {"a first line that is no clone command", "format c: /q\r\nrestart\r\n", false, false, "job refused: "},
        {"an empty job", "", false, false, "job refused: "},
        {"a clone without -sure", "Ghost.exe -clone,mode=pload,src=\"" + image + ":1\",dst=1:2 -fro\r\nrestart\r\n", false,
         true, "the imaging tool failed before it touched partition 1:2"},
        {"an attempt that cannot be counted", "-", true, true,
         "the job's attempts cannot be counted: the job and the boot path go before it runs"},
    };
    for (const auto& c : cases) {
        test::TempMachine pc(kWin7);
        const auto& m = pc.machine();
        const std::string store = test::FileText(m, "disk0p1", "\\Boot\\BCD");
        MakeImageOf(m, "disk0p2", "disk0p3", "\\QWGhost\\System\\win7.gho");
        const auto before = sim::CaptureVolume(m, test::Volume(m, "disk0p2")).entries.size();
        StageWin7(pc, kOneShot, RestoreLine(image, "1:2"));
        const auto root = m.VolumeFolder(test::Volume(m, "disk0p1"));
        if (c.job != "-") {
            std::ofstream(sim::PathInVolume(root, "\\Ghost.ba_"), std::ios::binary | std::ios::trunc) << c.job;
        }
        if (c.makeMarkerFolder) std::filesystem::create_directories(root / "ghost.try");

        // The tool's run fails after writing if it runs at all: only a dropped job stays safe then.
        const auto r = sim::BootOnce(pc.machine(), std::nullopt,
                                     c.makeMarkerFolder ? sim::ToolEnding::AsItGoes : sim::ToolEnding::FailsAfterWriting);
        EXPECT_EQ(r.outcome, BootOutcome::RamDisk) << c.what << "\n" << r.Text();
        EXPECT_EQ(r.jobLine.has_value(), c.toolRuns) << c.what << "\n" << r.Text();
        EXPECT_TRUE(HasStep(r, c.step)) << c.what << "\n" << r.Text();
        EXPECT_TRUE(r.restartsAgain) << c.what;
        EXPECT_EQ(test::FileText(m, "disk0p1", "\\Ghost.ba_"), "<missing>") << c.what;
        EXPECT_EQ(test::FileText(m, "disk0p1", "\\Boot\\BCD"), store) << c.what;
        EXPECT_EQ(test::FileText(m, "disk0p1", "\\Novari.ima"), "<missing>") << c.what;
        if (!c.makeMarkerFolder) {
            EXPECT_EQ(sim::CaptureVolume(m, test::Volume(m, "disk0p2")).entries.size(), before) << c.what;
        }
        const auto next = sim::BootOnce(pc.machine());
        EXPECT_EQ(next.outcome, BootOutcome::Windows) << c.what << "\n" << next.Text();
    }
}

TEST(BootSimulator, AFolderNamedBootIniLeavesTheCopyInPlace) {
    // boot.in_ cannot be put back over a folder; the RAM system carries on with its job.
    test::TempMachine pc(kWin7);
    const auto& m = pc.machine();
    MakeImageOf(m, "disk0p2", "disk0p3", "\\QWGhost\\System\\win7.gho");
    StageWin7(pc, kOneShot, RestoreLine("1:3\\QWGhost\\System\\win7.gho", "1:2"));
    test::PutFile(m, "disk0p1", "\\boot.in_", "[boot loader]\r\n");
    std::filesystem::create_directories(m.VolumeFolder(test::Volume(m, "disk0p1")) / "boot.ini");

    const auto r = sim::BootOnce(pc.machine());
    EXPECT_EQ(r.outcome, BootOutcome::RamDisk) << r.Text();
    EXPECT_TRUE(HasStep(r, "\\boot.ini is a folder; ") && HasStep(r, "\\boot.in_ stays as it is")) << r.Text();
    EXPECT_EQ(test::FileText(m, "disk0p1", "\\boot.in_"), "[boot loader]\r\n");
    EXPECT_TRUE(r.cloneDone) << r.Text();
}

TEST(BootSimulator, UefiFirmwareCannotStartABootSectorEntry) {
    test::TempMachine pc(R"({"windows":{"major":6,"minor":1},"firmware":"uefi",
        "environment":{"SystemDrive":"C:","SystemRoot":"C:\\Windows","TEMP":"C:\\Temp"},
        "disks":[{"style":"gpt","partitions":[{"size_gb":0.1,"filesystem":"FAT32"},{"letter":"C"},{"letter":"D"}]}],
        "folders":["C:\\Temp"]})");
    const auto& m = pc.machine();
    EXPECT_NE(test::FileText(m, "disk0p1", "\\EFI\\Microsoft\\Boot\\BCD"), "<missing>");
    // The staging's export lands beside the wrong store here; the entry itself is what matters.
    test::PutFile(m, "disk0p1", "\\Boot\\.keep", "");
    StageWin7(pc, kOneShot, RestoreLine("1:3\\x.gho", "1:2"));
    const auto r = sim::BootOnce(pc.machine());
    EXPECT_EQ(r.outcome, BootOutcome::Nothing) << r.Text();
    EXPECT_NE(r.failure.find("UEFI"), std::string::npos) << r.failure;
    EXPECT_EQ(sim::BootOnce(pc.machine(), std::string("Windows 7")).outcome, BootOutcome::Windows);
}

// The RAM system mounts no CD or network drive, nor USB disks: the letters those take in
// Windows are free at boot, and unlettered partitions take the free ones after Windows' own.
std::string RamSystemDrives(sim::SimMachine& m) {
    sim::BootReport r;
    sim::RunRamSystem(m, "one-shot", r, sim::ToolEnding::AsItGoes);
    std::string drives;
    for (const auto& s : r.steps)
        if (s.rfind("qwrunner: drive ", 0) == 0) drives += s.substr(16, s.find(',') == std::string::npos ? std::string::npos : s.find(',') - 16) + "; ";
    return drives;
}

TEST(BootSimulator, TheRamSystemMountsUnletteredPartitionsOnFreeLetters) {
    test::TempDir dir;
    auto m = sim::SimMachine::Create(test::ProfilesDir() / "win7-boot-partition.json", dir.path() / "pc");
    EXPECT_EQ(RamSystemDrives(m),
              "C: = /dev/sda2 (its Windows letter); D: = /dev/sda3 (its Windows letter); "
              "E: = /dev/sdb1 (its Windows letter); F: = /dev/sda1; ");

    test::TempMachine usb(R"({"windows":{"major":6,"minor":1},
        "disks":[{"bus":"usb","partitions":[{"letter":"C"},{"size_gb":1}]},{"partitions":[{"size_gb":0.1},{"letter":"D"}]}],
        "other_drives":[{"letter":"E","type":"remote"}]})");
    EXPECT_EQ(RamSystemDrives(usb.machine()), "C: = /dev/sdb1; D: = /dev/sdb2 (its Windows letter); ");
}

TEST(BootSimulator, ShippedProfilesStartTheirWindows) {
    for (const char* name :
         {"xp-one-disk.json", "win7-boot-partition.json", "server81-reports-62.json", "c-only-cd-usb.json"}) {
        test::TempDir dir;
        auto m = sim::SimMachine::Create(test::ProfilesDir() / name, dir.path() / "pc");
        const auto r = sim::BootOnce(m);
        EXPECT_EQ(r.outcome, BootOutcome::Windows) << name << "\n" << r.Text();
        EXPECT_EQ(r.windowsPartition, m.WindowsPartition()->volumeId) << name;
    }
}

}  // namespace
}  // namespace qw
