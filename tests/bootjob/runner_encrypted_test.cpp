// The boot-time runner's contract on a PC with a BitLocker-encrypted partition: it is never
// mounted, takes no drive letter, and when it holds the Windows the letters come without
// that Windows' registry.
#include <gtest/gtest.h>

#include <algorithm>

#include "boottime/contract.h"
#include "bootjob/fake_machine.h"

namespace qw::boottime {
namespace {

using test::FakeMachine;

const std::string kP1 = "mbr:1a2b3c4d@1048576", kP2 = "mbr:1a2b3c4d@2097152", kP3 = "mbr:1a2b3c4d@3145728";
const std::string kDigest = "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318";

// A restore of 1:2 from an image on 1:3, and a backup of 1:2 into 1:3.
const std::string kRestore = "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\QWGhost\\System\\image.gho:1\",dst=1:2 -fro "
                             "-crcignore -sure -rb -fx -afile=\"GHOSTERR.TXT\" -qwsrc=" + kP3 + " -qwdst=" + kP2 +
                             " -qwimage=sha256:" + kDigest;
const std::string kBackup = "Ghost.exe -nousb -clone,mode=pdump,src=\"1:2\",dst=\"1:3\\QWGhost\\SystemBak\\QWOSBAK.GHO\" "
                            "-sure -rb -crcignore -fro -z3 -auto -afile=\"GHOSTERR.TXT\" -qwsrc=" + kP2 + " -qwdst=" + kP3;

void StageOneShot(test::FakeFiles& f, const std::string& job) {
    f.files["Novari.ima"] = {"ramdisk", kProtected};
    f.files["nvldr"] = {"loader", kProtected};
    f.files["Ghost.ba_"] = {job + "\r\nrestart\r\n", kArchive};
    f.files["Boot/BCD"] = {"store with the one-time entry", kArchive};
    f.files["Boot/BCD_"] = {"old store", kArchive};
}

TEST(RunnerEncrypted, AnEncryptedPartitionIsNeverMountedAndTakesNoLetter) {
    struct Case {
        const char* name;
        int encrypted;                 // index of the encrypted partition on sda (0..2)
        bool machineGivesLetters;      // Windows' letters known (its registry readable)
        bool staleFileSystem;          // the machine left "ntfs" on the encrypted partition
        std::vector<int> holdingSet;   // partitions with a staged one-shot set
        std::string job;
        std::string drive;             // the drive worked on, "" for none
        std::vector<std::pair<std::string, std::string>> letters;  // the drives as logged
        bool lettersWithoutRegistry;   // the log says the encrypted Windows' registry is out of reach
    } cases[] = {
        // Windows' C: encrypted: no registry, every mountable partition takes the next letter.
        {"encrypted C:, restore onto it", 1, false, false, {0}, kRestore, "C:", {{"C:", "sda1"}, {"D:", "sda3"}}, true},
        {"encrypted C:, backup of it", 1, false, false, {0}, kBackup, "C:", {{"C:", "sda1"}, {"D:", "sda3"}}, true},
        {"encrypted C: the machine still calls ntfs", 1, false, true, {0}, kRestore, "C:", {{"C:", "sda1"}, {"D:", "sda3"}}, true},
        // An encrypted data partition: its Windows letter D: stays free for the boot partition.
        {"encrypted D:, Windows' letters known", 2, true, false, {0}, kRestore, "D:", {{"C:", "sda2"}, {"D:", "sda1"}}, false},
        // A set on the encrypted partition cannot be seen there: the one on sda1 is taken.
        {"set on the encrypted partition too", 2, true, false, {0, 2}, kRestore, "D:", {{"C:", "sda2"}, {"D:", "sda1"}}, false},
        {"set only on the encrypted partition", 2, true, true, {2}, kRestore, "", {{"C:", "sda2"}, {"D:", "sda1"}}, false},
    };
    for (const auto& c : cases) {
        FakeMachine pc;
        std::string console;
        BootLog log{[&](const std::string& l) { console += l; }};
        auto& d = pc.AddDisk("sda", 3);
        d.info.mbrSignature = 0x1a2b3c4d;
        if (c.machineGivesLetters) {
            d.info.partitions[1].windowsLetter = 'C';
            d.info.partitions[2].windowsLetter = 'D';
        }
        PartitionInfo& locked = d.info.partitions[c.encrypted];
        locked.bitlocker = true;
        if (!c.staleFileSystem) locked.fileSystem.clear();
        // What a mount would find, were it (wrongly) done: a Windows with its registry.
        d.volumes[c.encrypted].files["Windows/System32/config/SYSTEM"] = {"regf", kArchive};
        for (int h : c.holdingSet) StageOneShot(d.volumes[h], c.job);
        const std::string lockedDevice = locked.device;

        const RunResult r = RunBootSet({"one-shot", "/Novari.ima", "", "", ""}, pc, log);

        EXPECT_EQ(std::count(pc.mounted.begin(), pc.mounted.end(), lockedDevice), 0) << c.name << "\n" << console;
        EXPECT_EQ(r.drive, c.drive) << c.name << "\n" << console;
        EXPECT_EQ(pc.toolRan, !c.drive.empty()) << c.name;
        EXPECT_EQ(pc.openVolumes, 0) << c.name;
        EXPECT_NE(console.find(lockedDevice + ", BitLocker-encrypted: never mounted, no drive letter"), std::string::npos)
            << c.name << "\n" << console;
        for (const auto& [drive, device] : c.letters)
            EXPECT_NE(console.find("drive " + drive + " = /dev/" + device), std::string::npos) << c.name << " " << drive << "\n"
                                                                                              << console;
        for (char l = 'C'; l <= 'Z'; ++l)
            EXPECT_EQ(console.find(std::string("drive ") + l + ": = " + lockedDevice), std::string::npos)
                << c.name << ": the encrypted partition took " << l << ":\n" << console;
        EXPECT_EQ(console.find("cannot be read: every mountable partition takes the next free letter instead") !=
                      std::string::npos,
                  c.lettersWithoutRegistry)
            << c.name << "\n" << console;
        if (c.drive.empty()) {
            EXPECT_NE(console.find("no drive from C to Z holds Novari.ima"), std::string::npos) << console;
            EXPECT_TRUE(d.volumes[c.encrypted].files.count("Novari.ima")) << c.name;
        }
    }
}

}  // namespace
}  // namespace qw::boottime
