// A simulated PC with BitLocker-encrypted partitions at boot: the imaging tool never reads
// one (no dump of it, no image on it), a load onto one formats it and takes the encryption
// away, and the RAM system mounts none and, when the Windows is encrypted, gives letters
// without its registry.
#include <gtest/gtest.h>

#include <algorithm>

#include "boot_fixture.h"
#include "platform/sim/ghost_job.h"
#include "platform/sim/sim_boot_machine.h"
#include "platform/sim/sim_image.h"

namespace qw {
namespace {

// A boot partition, an encrypted Windows C:, a plain D: holding an image of C:, an
// encrypted E:. disk0p1..disk0p4; imaging numbers 1:1..1:4.
const char* const kPc = R"({"windows":{"major":10,"minor":0},"boot_files":false,
    "environment":{"SystemDrive":"C:"},
    "disks":[{"partitions":[{"size_gb":0.1,"active":true},{"letter":"C","windows":true,"bitlocker":true},
                            {"letter":"D"},{"letter":"E","bitlocker":true}]}]})";

const std::string kLoadFromD = "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\c.gho:1\",dst=1:2 -sure -rb";
const std::string kLoadFromE = "Ghost.exe -nousb -clone,mode=pload,src=\"1:4\\c.gho:1\",dst=1:2 -sure -rb";
const std::string kLoadOntoE = "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\c.gho:1\",dst=1:4 -sure -rb";
const std::string kDumpC = "Ghost.exe -nousb -clone,mode=pdump,src=1:2,dst=\"1:3\\b.gho\" -sure -rb";
const std::string kDumpDToE = "Ghost.exe -nousb -clone,mode=pdump,src=1:3,dst=\"1:4\\b.gho\" -sure -rb";
const std::string kMissing = "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\none.gho:1\",dst=1:2 -sure -rb";

// C:'s and E:'s own files, and an image of the boot partition on D: and on E:.
void Prepare(sim::SimMachine& m) {
    test::PutFile(m, "disk0p1", "\\from-image.txt", "the image's");
    for (const char* v : {"disk0p3", "disk0p4"})
        sim::WriteSnapshot(m, test::Volume(m, "disk0p1"), m.VolumeFolder(test::Volume(m, v)) / "c.gho");
    test::PutFile(m, "disk0p2", "\\windows.txt", "encrypted windows");
    test::PutFile(m, "disk0p4", "\\data.txt", "encrypted data");
}

TEST(GhostEncrypted, TheToolNeverReadsAnEncryptedPartitionAndAFormatTakesTheEncryptionAway) {
    struct Case {
        const char* name;
        std::string line;
        sim::ToolEnding ending;
        int status;          // -1: the power went off
        std::string error;   // in GHOSTERR.TXT; "" when it succeeded
        bool cEncrypted, eEncrypted;  // after the run
        std::string cFile;   // what C:\windows.txt holds after
    } cases[] = {
        {"restore of encrypted C: from plain D:", kLoadFromD, sim::ToolEnding::AsItGoes, 0, "", false, true, "<missing>"},
        {"restore onto encrypted E:", kLoadOntoE, sim::ToolEnding::AsItGoes, 0, "", true, false, "encrypted windows"},
        {"a restore cut short after it began writing", kLoadFromD, sim::ToolEnding::FailsAfterWriting, 3,
         "writing stopped", false, true, "<missing>"},
        {"the power off while it restores", kLoadFromD, sim::ToolEnding::PowerCut, -1, "", false, true, "<missing>"},
        {"an image on encrypted E:", kLoadFromE, sim::ToolEnding::AsItGoes, 1,
         "the image file \\c.gho lies on partition 1:4, which is BitLocker-encrypted", true, true, "encrypted windows"},
        {"a backup of encrypted C:", kDumpC, sim::ToolEnding::AsItGoes, 1,
         "partition 1:2 is BitLocker-encrypted: its files cannot be read here, so it cannot be backed up", true, true,
         "encrypted windows"},
        {"a backup into encrypted E:", kDumpDToE, sim::ToolEnding::AsItGoes, 1,
         "the image file \\b.gho lies on partition 1:4, which is BitLocker-encrypted", true, true, "encrypted windows"},
        {"a restore refused before writing", kMissing, sim::ToolEnding::AsItGoes, 1, "cannot open the image file", true,
         true, "encrypted windows"},
    };
    for (const auto& c : cases) {
        test::TempMachine pc{kPc};
        sim::SimMachine& m = pc.machine();
        Prepare(m);
        const auto Encrypted = [&](const char* v) { return m.IsBitLocker(test::Volume(m, v)); };
        const auto r = sim::RunGhostLine(m, sim::IdentifiedGhostLine(m, c.line), c.ending);
        EXPECT_TRUE(r.started) << c.name;
        if (c.status < 0) {
            EXPECT_TRUE(r.powerCut) << c.name << ": " << r.summary;
        } else {
            EXPECT_EQ(r.exitStatus, c.status) << c.name << ": " << r.summary;
            EXPECT_EQ(r.succeeded, c.status == 0) << c.name;
        }
        if (!c.error.empty()) {
            EXPECT_NE(r.errorText.find(c.error), std::string::npos) << c.name << ": " << r.errorText;
        }
        EXPECT_EQ(Encrypted("disk0p2"), c.cEncrypted) << c.name;
        EXPECT_EQ(Encrypted("disk0p4"), c.eEncrypted) << c.name;
        EXPECT_EQ(test::FileText(m, "disk0p2", "\\windows.txt"), c.cFile) << c.name;
        if (c.status == 0 && c.line == kLoadFromD) {
            EXPECT_EQ(test::FileText(m, "disk0p2", "\\from-image.txt"), "the image's") << c.name;
        }
        // Nothing is dumped from or into an encrypted partition.
        EXPECT_EQ(test::FileText(m, "disk0p3", "\\b.gho"), "<missing>") << c.name;
        EXPECT_EQ(test::FileText(m, "disk0p4", "\\b.gho"), "<missing>") << c.name;
        EXPECT_EQ(test::FileText(m, "disk0p4", "\\data.txt"), c.eEncrypted ? "encrypted data" : "<missing>") << c.name;
    }
}

// The drives the RAM system logs, and whether a partition was refused a mount.
std::vector<std::string> RamSystemSteps(sim::SimMachine& m) {
    sim::BootReport r;
    sim::RunRamSystem(m, "one-shot", r, sim::ToolEnding::AsItGoes);
    return r.steps;
}

bool Has(const std::vector<std::string>& steps, const std::string& part) {
    return std::any_of(steps.begin(), steps.end(), [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

TEST(RamSystemEncrypted, LettersComeWithoutTheRegistryOfAnEncryptedWindows) {
    struct Case {
        const char* name;
        std::string profile;
        std::vector<std::string> drives;  // "qwrunner: drive ..." lines' starts
        bool withoutRegistry;
        std::vector<std::string> encrypted;  // the encrypted partitions' devices
    } cases[] = {
        {"Windows encrypted", kPc,
         {"drive C: = /dev/sda1", "drive D: = /dev/sda3"}, true, {"/dev/sda2", "/dev/sda4"}},
        {"only a data partition encrypted",
         R"({"windows":{"major":10,"minor":0},"boot_files":false,"disks":[{"partitions":[
             {"size_gb":0.1,"active":true},{"letter":"C","windows":true},{"letter":"D","bitlocker":true},{"letter":"E"}]}]})",
         {"drive C: = /dev/sda2 (its Windows letter)", "drive D: = /dev/sda1", "drive E: = /dev/sda4 (its Windows letter)"},
         false, {"/dev/sda3"}},
    };
    for (const auto& c : cases) {
        test::TempMachine pc{c.profile};
        const auto steps = RamSystemSteps(pc.machine());
        for (const auto& d : c.drives) EXPECT_TRUE(Has(steps, "qwrunner: " + d)) << c.name << ": " << d;
        std::string listed;
        for (const auto& e : c.encrypted) {
            for (char l = 'C'; l <= 'Z'; ++l)
                EXPECT_FALSE(Has(steps, std::string("drive ") + l + ": = " + e)) << c.name << " " << l;
            EXPECT_TRUE(Has(steps, e + ", BitLocker-encrypted: never mounted, no drive letter")) << c.name;
            listed += (listed.empty() ? "" : ", ") + e;
        }
        EXPECT_EQ(Has(steps, "the registry of a Windows on the BitLocker-encrypted " + listed +
                                 " cannot be read: every mountable partition takes the next free letter instead"),
                  c.withoutRegistry)
            << c.name;
        EXPECT_EQ(Has(steps, "the machine gives Windows' letters"), !c.withoutRegistry) << c.name;
    }
}

// The whole one-shot run: a set on the boot partition restores the encrypted C: from the
// image on D:; C: holds the image, no longer encrypted.
TEST(RamSystemEncrypted, AnEncryptedWindowsIsRestoredFromAnImageOnAPlainPartition) {
    test::TempMachine pc{kPc};
    auto& m = pc.machine();
    test::PutFile(m, "disk0p2", "\\from-image.txt", "the image's");
    sim::WriteSnapshot(m, test::Volume(m, "disk0p2"), m.VolumeFolder(test::Volume(m, "disk0p3")) / "c.gho");
    std::filesystem::remove(sim::PathInVolume(m.VolumeFolder(test::Volume(m, "disk0p2")), "\\from-image.txt"));
    test::PutFile(m, "disk0p2", "\\old-only.txt", "before the restore");
    test::PutFile(m, "disk0p1", "\\Novari.ima", test::RamDiskStandIn("one-shot"), kAttrProtected);
    test::PutFile(m, "disk0p1", "\\Ghost.ba_", sim::IdentifiedGhostLine(m, kLoadFromD) + "\r\nrestart\r\n");
    sim::BootReport r;
    sim::RunRamSystem(m, "one-shot", r, sim::ToolEnding::AsItGoes);
    std::string all;
    for (const auto& s : r.steps) all += s + "\n";
    EXPECT_TRUE(r.cloneDone) << all;
    EXPECT_EQ(test::FileText(m, "disk0p2", "\\from-image.txt"), "the image's") << all;
    EXPECT_EQ(test::FileText(m, "disk0p2", "\\old-only.txt"), "<missing>") << all;
    EXPECT_FALSE(m.IsBitLocker(test::Volume(m, "disk0p2")));
    EXPECT_EQ(test::FileText(m, "disk0p1", "\\Ghost.ba_"), "<missing>") << all;
    EXPECT_TRUE(Has(r.steps, "working on C: = /dev/sda1")) << all;
}

}  // namespace
}  // namespace qw
