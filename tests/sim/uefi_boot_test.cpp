// The next starts of a UEFI PC staged by hand as the staging leaves it (docs/uefi-boot.md):
// the firmware's BootNext and BootOrder, our sets' shim under Secure Boot, the RAM system's
// contract on the ESP, and the firmware's normal order afterwards.
#include <gtest/gtest.h>

#include <algorithm>

#include "boot_fixture.h"
#include "bootjob/efi_load_option.h"
#include "bootjob/uefi_names.h"
#include "platform/sim/boot_simulator.h"
#include "platform/sim/ghost_job.h"
#include "platform/sim/sim_firmware.h"
#include "platform/sim/sim_image.h"

namespace qw {
namespace {

using sim::BootOutcome;

const std::string kGlobal = bootjob::kEfiGlobalGuid;
const std::string kEspId = "disk0p1";

std::string Profile(const std::string& secureBoot = "") {
    return R"({"windows":{"major":6,"minor":3},"firmware":"uefi",)" + secureBoot + R"(
        "environment":{"SystemDrive":"C:","SystemRoot":"C:\\Windows","TEMP":"C:\\Temp"},
        "disks":[{"style":"gpt","partitions":[{"size_gb":0.25,"filesystem":"FAT32"},{"letter":"C","windows":true},
                                              {"letter":"D"}]}],
        "folders":["C:\\Temp","D:\\QWGhost\\System"]})";
}
const std::string kSecuredCoreDb = R"("uefi_db":["Microsoft Windows Production PCA 2011"],)";

bool HasStep(const sim::BootReport& r, const std::string& part) {
    return std::any_of(r.steps.begin(), r.steps.end(), [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

std::string Var(const sim::SimMachine& m, const std::string& name) {
    const auto r = sim::SimFirmware(const_cast<sim::SimMachine&>(m)).Read(name, kGlobal);
    return r.found() ? r.value.bytes : "<absent>";
}

bool FolderThere(const sim::SimMachine& m, const std::string& path) {
    return std::filesystem::is_directory(sim::PathInVolume(m.VolumeFolder(test::Volume(m, kEspId)), path));
}

// The staging's work on a UEFI PC: the set's five files and its job in its folder, \boot\grub
// with our guard, and a firmware entry starting the shim: the one-shot one by BootNext, the
// restore entry's at the end of BootOrder.
void StageSet(sim::SimMachine& m, const bootjob::UefiSetNames& set, uint16_t number, const std::string& job) {
    const bool oneShot = &set == &bootjob::kUefiOneShot;
    const std::string folder = set.folder;
    const std::pair<const char*, const char*> files[] = {{bootjob::kUefiShim, "SHIM"},
                                                         {bootjob::kUefiGrub, "GRUB"},
                                                         {bootjob::kUefiGrubCfg, oneShot ? "OCFG" : "RCFG"},
                                                         {bootjob::kUefiKernel, "KERN"},
                                                         {bootjob::kUefiInitrd, "INRD"}};
    for (const auto& [name, key] : files) test::PutFile(m, kEspId, folder + "\\" + name, sim::FormatStandIn(*sim::StandInOfKey("EFI", key)));
    test::PutFile(m, kEspId, folder + "\\" + set.job, sim::IdentifiedGhostLine(m, job) + "\r\nrestart\r\n");
    std::filesystem::create_directories(sim::PathInVolume(m.VolumeFolder(test::Volume(m, kEspId)), "\\boot") / "grub");
    test::PutFile(m, kEspId, bootjob::kUefiGrubGuardFile, "");
    const sim::SimPartition& esp = test::Volume(m, kEspId);
    bootjob::EfiLoadOption o;
    o.description = set.description;
    o.partitionNumber = esp.number;
    o.startLba = static_cast<uint64_t>(esp.offset) / 512;
    o.sizeLba = static_cast<uint64_t>(esp.length) / 512;
    o.partitionGuid = m.PartitionGuid(esp);
    o.filePath = folder + "\\" + bootjob::kUefiShim;
    sim::SimFirmware fw(m);
    ASSERT_TRUE(fw.Write(bootjob::BootVariableName(number), kGlobal, {7, bootjob::EncodeLoadOption(o)}));
    if (oneShot) {
        ASSERT_TRUE(fw.Write("BootNext", kGlobal, {7, bootjob::EncodeUint16List({number})}));
    } else {
        auto order = *bootjob::DecodeUint16List(fw.Read("BootOrder", kGlobal).value.bytes);
        order.push_back(number);
        ASSERT_TRUE(fw.Write("BootOrder", kGlobal, {7, bootjob::EncodeUint16List(order)}));
    }
}

const std::string kRestore =
    "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\QWGhost\\System\\win81.gho:1\",dst=1:2 -fro -crcignore -sure -rb -fx "
    "-afile=\"GHOSTERR.TXT\"";

void MakeImage(const sim::SimMachine& m) {
    test::PutFile(m, "disk0p2", "\\from-image.txt", "restored");
    const auto host = sim::PathInVolume(m.VolumeFolder(test::Volume(m, "disk0p3")), "\\QWGhost\\System\\win81.gho");
    sim::WriteSnapshot(m, test::Volume(m, "disk0p2"), host);
    std::filesystem::remove(sim::PathInVolume(m.VolumeFolder(test::Volume(m, "disk0p2")), "\\from-image.txt"));
}

// What a one-shot start leaves when it is over: nothing of ours but the log, and the next
// start reaches Windows Boot Manager.
void ExpectPutBack(sim::SimMachine& m, const std::string& what) {
    EXPECT_EQ(Var(m, "Boot0001"), "<absent>") << what;
    EXPECT_EQ(Var(m, "BootNext"), "<absent>") << what;
    EXPECT_EQ(Var(m, "BootOrder"), bootjob::EncodeUint16List({0})) << what;
    EXPECT_FALSE(FolderThere(m, "\\EFI\\qingwei\\once")) << what;
    EXPECT_FALSE(FolderThere(m, "\\boot\\grub")) << what;
    EXPECT_EQ(test::FileText(m, kEspId, bootjob::kUefiGrubGuardFile), "<missing>") << what;
    EXPECT_NE(test::FileText(m, kEspId, "\\EFI\\qingwei\\qwboot.log").find("qwrunner: start: set=one-shot"), std::string::npos) << what;
    EXPECT_NE(test::FileText(m, kEspId, "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"), "<missing>") << what;
    const auto next = sim::BootOnce(m);
    EXPECT_EQ(next.outcome, BootOutcome::Windows) << what << "\n" << next.Text();
    EXPECT_TRUE(HasStep(next, "firmware starts Boot0000 \"Windows Boot Manager\"")) << next.Text();
}

TEST(UefiBoot, AOneShotReinstallRunsOnceThenWindowsBootManagerStarts) {
    test::TempMachine pc(Profile());
    auto& m = pc.machine();
    MakeImage(m);
    StageSet(m, bootjob::kUefiOneShot, 1, kRestore);
    const auto r = sim::BootOnce(m);
    ASSERT_EQ(r.outcome, BootOutcome::RamDisk) << r.Text();
    for (const char* step : {"firmware: UEFI, Secure Boot on", "firmware: BootNext = Boot0001, consumed at this start",
                             "firmware starts Boot0001 \"青苇一键重装系统\": \\EFI\\qingwei\\once\\shimx64.efi on disk0p1",
                             "shim starts \\EFI\\qingwei\\once\\grubx64.efi", "GRUB reads \\EFI\\qingwei\\once\\grub.cfg: qw.set=one-shot qw.dir=/EFI/qingwei/once qw.part=",
                             "qwrunner: BootNext = Boot0001", "qwrunner: the job is done", "qwrunner: deleted BootNext (Boot0001)",
                             "qwrunner: deleted the firmware entry Boot0001", "qwrunner: deleted the folder"})
        EXPECT_TRUE(HasStep(r, step)) << step << "\n" << r.Text();
    EXPECT_TRUE(r.cloneDone) << r.Text();
    EXPECT_TRUE(r.restartsAgain);
    EXPECT_EQ(test::FileText(m, "disk0p2", "\\from-image.txt"), "restored");
    const auto& changes = r.bootConfigChanges;
    EXPECT_NE(std::find(changes.begin(), changes.end(), "- firmware: BootNext 0001"), changes.end()) << r.Text();
    EXPECT_TRUE(std::any_of(changes.begin(), changes.end(), [](const std::string& l) {
        return l.rfind("- firmware: Boot0001 \"青苇一键重装系统\" HD(1,GPT,", 0) == 0 && l.find(")/\\EFI\\qingwei\\once\\shimx64.efi") != std::string::npos;
    })) << r.Text();
    ExpectPutBack(m, "done");
}

TEST(UefiBoot, APowerCutDuringTheToolComesBackToTheRamSystem) {
    test::TempMachine pc(Profile());
    auto& m = pc.machine();
    MakeImage(m);
    StageSet(m, bootjob::kUefiOneShot, 1, kRestore);
    const auto cut = sim::BootOnce(m, std::nullopt, sim::ToolEnding::PowerCut);
    ASSERT_TRUE(cut.powerCut) << cut.Text();
    EXPECT_EQ(Var(m, "BootNext"), bootjob::EncodeUint16List({1})) << "set again before the tool ran";
    const auto again = sim::BootOnce(m);
    EXPECT_EQ(again.outcome, BootOutcome::RamDisk) << again.Text();
    EXPECT_TRUE(HasStep(again, "qwrunner: the previous run of this job did not finish")) << again.Text();
    EXPECT_TRUE(again.cloneDone) << again.Text();
    ExpectPutBack(m, "after the power cut");
}

TEST(UefiBoot, ARefusedJobPutsEverythingBack) {
    test::TempMachine pc(Profile());
    auto& m = pc.machine();
    StageSet(m, bootjob::kUefiOneShot, 1, "format c:");
    const auto r = sim::BootOnce(m);
    EXPECT_EQ(r.outcome, BootOutcome::RamDisk) << r.Text();
    EXPECT_TRUE(HasStep(r, "qwrunner: job refused")) << r.Text();
    EXPECT_FALSE(r.jobLine);
    ExpectPutBack(m, "refused");
}

// An entry the firmware cannot start: it says why and starts the next in BootOrder, Windows
// Boot Manager; BootNext is consumed all the same, and our entry and files stay, as on a
// real PC.
TEST(UefiBoot, AnEntryThatCannotStartLeavesTheFirmwareToWindows) {
    struct Case {
        const char* what;
        std::string secureBoot;
        std::string file, bytes;  // replaced in the set's folder ("" bytes: deleted)
        std::string step;
    } cases[] = {
        {"a Secured-core PC", kSecuredCoreDb, "", "",
         "firmware: Boot0001 \"青苇一键重装系统\": Access Denied: Secure Boot is on and db holds neither \"Microsoft "
         "Corporation UEFI CA 2011\" nor \"Microsoft UEFI CA 2023\", which signed shim; the firmware goes on with the next entry"},
        {"no kernel", "", "vmlinuz", "", "\\EFI\\qingwei\\once\\vmlinuz is missing"},
        {"the other set's grub.cfg", "", "grub.cfg", sim::FormatStandIn(*sim::StandInOfKey("EFI", "RCFG")),
         "\\EFI\\qingwei\\once\\grub.cfg is EFI/RCFG, not the set's EFI/OCFG"},
        {"an unknown shim", "", "shimx64.efi", "MZ something else", "\\EFI\\qingwei\\once\\shimx64.efi is no boot payload"},
    };
    for (const auto& c : cases) {
        test::TempMachine pc(Profile(c.secureBoot));
        auto& m = pc.machine();
        StageSet(m, bootjob::kUefiOneShot, 1, kRestore);
        if (!c.file.empty()) {
            const std::string path = std::string("\\EFI\\qingwei\\once\\") + c.file;
            if (c.bytes.empty())
                std::filesystem::remove(sim::PathInVolume(m.VolumeFolder(test::Volume(m, kEspId)), path));
            else
                test::PutFile(m, kEspId, path, c.bytes);
        }
        const auto r = sim::BootOnce(m);
        EXPECT_EQ(r.outcome, BootOutcome::Windows) << c.what << "\n" << r.Text();
        EXPECT_TRUE(HasStep(r, c.step)) << c.what << "\n" << r.Text();
        EXPECT_TRUE(HasStep(r, "firmware starts Boot0000 \"Windows Boot Manager\"")) << c.what;
        EXPECT_EQ(Var(m, "BootNext"), "<absent>") << c.what;
        EXPECT_NE(Var(m, "Boot0001"), "<absent>") << c.what;
        EXPECT_NE(test::FileText(m, kEspId, "\\EFI\\qingwei\\once\\Ghost.ba_"), "<missing>") << c.what;
    }
}

TEST(UefiBoot, WithSecureBootOffASecuredCorePcStartsTheSet) {
    test::TempMachine pc(Profile(R"("secure_boot":false,)" + kSecuredCoreDb));
    auto& m = pc.machine();
    MakeImage(m);
    StageSet(m, bootjob::kUefiOneShot, 1, kRestore);
    const auto r = sim::BootOnce(m);
    EXPECT_EQ(r.outcome, BootOutcome::RamDisk) << r.Text();
    EXPECT_TRUE(HasStep(r, "firmware: UEFI, Secure Boot off")) << r.Text();
    EXPECT_TRUE(r.cloneDone) << r.Text();
}

// The lasting restore entry is last in BootOrder: Windows starts unless it is chosen in the
// firmware's boot menu, which starts it once; its job and entry stay.
TEST(UefiBoot, TheLastingRestoreEntryRunsWhenChosenAndStays) {
    test::TempMachine pc(Profile());
    auto& m = pc.machine();
    MakeImage(m);
    StageSet(m, bootjob::kUefiRestoreEntry, 2,
             "Ghost.exe -nousb -clone,mode=pload,src=\"1:3\\QWGhost\\System\\win81.gho:1\",dst=1:2 -fro -crcignore -sure "
             "-rb -fx -afile=\"GHOSTERR.TXT\"");
    EXPECT_EQ(sim::BootOnce(m).outcome, BootOutcome::Windows);
    const auto chosen = sim::BootOnce(m, test::kRestoreTitle);
    ASSERT_EQ(chosen.outcome, BootOutcome::RamDisk) << chosen.Text();
    EXPECT_EQ(chosen.ramDisk, "restore-entry");
    EXPECT_TRUE(HasStep(chosen, "chosen in the firmware's boot menu: Boot0002 \"青苇一键还原系统\"")) << chosen.Text();
    EXPECT_TRUE(HasStep(chosen, "qwrunner: took E:\\EFI\\qingwei\\rv\\Ghost.RV_ as the job; it stays, protected")) << chosen.Text();
    EXPECT_TRUE(chosen.cloneDone) << chosen.Text();
    EXPECT_EQ(Var(m, "BootCurrent"), bootjob::EncodeUint16List({2}));
    EXPECT_EQ(Var(m, "BootOrder"), bootjob::EncodeUint16List({0, 2}));
    EXPECT_NE(Var(m, "Boot0002"), "<absent>");
    EXPECT_EQ(test::FileAttributes(m, kEspId, "\\EFI\\qingwei\\rv\\Ghost.RV_") & kAttrProtected, kAttrProtected);
    EXPECT_TRUE(FolderThere(m, "\\boot\\grub"));
    const auto after = sim::BootOnce(m);
    EXPECT_EQ(after.outcome, BootOutcome::Windows) << after.Text();
    EXPECT_EQ(Var(m, "BootCurrent"), bootjob::EncodeUint16List({0}));
}

}  // namespace
}  // namespace qw
