// The staging on simulated UEFI PCs: the set's files on the EFI system partition, the firmware
// entry (BootNext for one start, the end of BootOrder for the lasting one), what the record
// keeps to take it back, the refusals, a failure at each step and the cancel, each leaving the
// PC exactly as it was (docs/uefi-boot.md).
#include <gtest/gtest.h>

#include <functional>

#include "bootjob/efi_load_option.h"
#include "bootjob/uefi_names.h"
#include "deploy/cancel_staging.h"
#include "deploy/staging_record.h"
#include "deploy_fixture.h"
#include "platform/sim/fault_platform.h"
#include "platform/sim/sim_firmware.h"
#include "platform/sim/sim_image.h"

namespace qw {
namespace {

using test::DeployMachine;
namespace text = stage_text;
namespace bj = bootjob;

// Reads a profile from the source tree, so these tests run on the same machine descriptions that
// ship with the program.
std::string ShippedProfile(const std::string& name) {
    return DeployMachine::ReadHost(std::filesystem::path(QW_SOURCE_DIR) / "profiles" / name);
}

// Replaces the first match of each text, one edit after another, so a later edit sees the result
// of the earlier ones. The search is literal: blanks and line breaks in the raw strings must match
// the profile file.
std::string Edited(std::string profile, const std::vector<std::pair<std::string, std::string>>& edits) {
    for (const auto& [from, to] : edits) {
        const auto at = profile.find(from);
        // An edit that finds nothing fails the test; otherwise it would go on with an unchanged PC
        // and could pass for the wrong reason.
        EXPECT_NE(at, std::string::npos) << from;
        // EXPECT does not stop the function, and replace at npos would throw, so the position is
        // checked again.
        if (at != std::string::npos) profile.replace(at, from.size(), to);
    }
    return profile;
}

// An EFI system partition of 100 MiB with 70 MiB free, for adding a second one to a profile.
const char* const kEspPartition = R"({"size_bytes": 104857600, "free_bytes": 73400320, "filesystem": "FAT32",
       "type_guid": "c12a7328-f81f-11d2-ba4b-00a0c93ec93b"})";
// Windows 11 on one NVMe disk as setup leaves it, with only C: lettered.
std::string OnlyCProfile() {
    // D: is dropped and C: takes over its space, 200 + 270 = 470 GB, so the disk layout still adds
    // up.
    return Edited(ShippedProfile("win11-uefi-nvme.json"),
                  {{R"({"letter": "C", "size_gb": 200, "free_gb": 120},
      {"letter": "D", "size_gb": 270, "free_gb": 200, "label": "Data"},)",
                    R"({"letter": "C", "size_gb": 470, "free_gb": 300},)"}});
}

// The traces print these as numbers: 0 is Reinstall and 3 is RestoreEntry.
enum class Flow { Reinstall, Restore, Backup, RestoreEntry };

// Takes the context by value, so callers can pass the temporary from Context() directly. It also
// sets the image path each flow reads from the state, which leaves pc.state changed for the next
// call.
StageOutcome Stage(StageContext ctx, DeployMachine& pc, Flow flow) {
    switch (flow) {
        case Flow::Reinstall:
            return StageReinstall(ctx, "D:\\images", "new.gho");
        case Flow::Restore:
            pc.state.RestoreImagePath = "D:\\images\\new.gho";
            return StageRestore(ctx);
        case Flow::Backup:
            pc.state.SystemBakImage = "D:\\QWGhost\\System.gho";
            return StageSystemBackup(ctx);
        case Flow::RestoreEntry:
            pc.state.SystemBakImage = "D:\\QWGhost\\System.gho";
            // An empty seconds field is allowed and means the start value.
            return InstallRestoreEntry(ctx, "");
    }
    // Reached only by a value outside the enum; the cases above all return.
    return {};
}

// A simulated UEFI PC with access to its EFI system partition and firmware variables. The
// partition has no drive letter, so its files are reached through the host folder behind the
// volume.
class UefiPc {
public:
    explicit UefiPc(const std::string& profile) : pc(profile) {
        // Profiles without a fixed D: get no image here, and their tests write their own.
        if (pc.platform().drives.DriveType('D') == kDriveFixed) pc.Write("D:\\images\\new.gho", "image bytes");
    }
    // Relies on the profile having its EFI system partition first on the first disk. The reference
    // points into the machine's profile, so it lives no longer than this object.
    const sim::SimPartition& Esp() { return pc.machine().profile().disks[0].partitions[0]; }
    std::filesystem::path OnEsp(const std::string& path) {
        return sim::PathInVolume(pc.machine().VolumeFolder(Esp()), path);
    }
    bool EspHas(const std::string& path) { return std::filesystem::exists(OnEsp(path)); }
    std::string EspFile(const std::string& path) { return DeployMachine::ReadHost(OnEsp(path)); }
    std::optional<std::string> Variable(const std::string& name) {
        // Asks the simulated firmware directly and not through the platform under test, so an
        // injected read fault does not affect the checks.
        const FirmwareRead r = sim::SimFirmware(pc.machine()).Read(name, bj::kEfiGlobalGuid);
        // An absent variable gives nullopt, which stays distinct from one that exists with empty
        // bytes.
        return r.found() ? std::optional<std::string>(r.value.bytes) : std::nullopt;
    }
    // Every file, folder and firmware variable: equal states mean nothing changed.
    std::map<std::string, std::string> State() {
        // Starts from the file snapshot and adds folders and variables under their own prefixes,
        // so the keys cannot collide.
        auto out = pc.Snapshot();
        namespace fs = std::filesystem;
        // Folders are added by name because an empty one left behind, such as \boot\grub, has no
        // file to give it away.
        for (const auto& e : fs::recursive_directory_iterator(pc.machine().dir() / "volumes"))
            if (e.is_directory()) out["folder " + fs::relative(e.path(), pc.machine().dir()).generic_string()] = "";
        sim::SimFirmware firmware(pc.machine());
        for (const auto& [guid, name] : firmware.Names()) {
            const FirmwareRead r = firmware.Read(name, guid);
            // The attributes are part of the value, so a variable put back with the right bytes
            // but other attributes still counts as changed.
            out["efivar " + guid + " " + name] = std::to_string(r.value.attributes) + ":" + r.value.bytes;
        }
        return out;
    }
    DeployMachine pc;
};

struct Profiled {
    const char* name;
    std::string profile;
};

// The two layouts differ in where the image lies: on Windows' own disk, or on a second one.
std::vector<Profiled> Pcs() {
    return {{"Windows 11, one NVMe disk with C: and D:", ShippedProfile("win11-uefi-nvme.json")},
            {"Windows 10, NVMe with C: and a SATA disk with D:", ShippedProfile("win10-uefi-gpt.json")}};
}

// Each flow stages on each PC: the set on the ESP, the job in its folder naming GPT identities,
// the entry in the firmware; Windows' own boot files, the BCD store and the MBR stay as they were.
TEST(UefiStaging, EveryFlowStagesTheSetAndTheFirmwareEntry) {
    for (const auto& machine : Pcs())
        for (const Flow flow : {Flow::Reinstall, Flow::Restore, Flow::Backup, Flow::RestoreEntry}) {
            SCOPED_TRACE(machine.name);
            SCOPED_TRACE(static_cast<int>(flow));
            UefiPc u(machine.profile);
            // Read before the staging, to show afterwards that the Windows boot store was not
            // edited.
            const std::string bcd = u.EspFile("\\EFI\\Microsoft\\Boot\\BCD");
            const auto orderBefore = u.Variable("BootOrder");
            const StageOutcome out = Stage(u.pc.Context(), u.pc, flow);
            ASSERT_TRUE(out.staged) << out.statusText << out.errorBox;
            // The restore entry stays in the menu; the other three flows start once. Folder, job
            // name, config and firmware variable all depend on this.
            const bool lasting = flow == Flow::RestoreEntry;
            const bj::UefiSetNames& set = lasting ? bj::kUefiRestoreEntry : bj::kUefiOneShot;
            const std::string folder = set.folder;
            // The two sets differ in this payload only; shim, GRUB, kernel and initrd come from
            // the same keys.
            const char* cfg = lasting ? "RCFG" : "OCFG";
            const std::pair<const char*, const char*> files[] = {
                {bj::kUefiShim, "SHIM"}, {bj::kUefiGrub, "GRUB"}, {bj::kUefiGrubCfg, cfg},
                {bj::kUefiKernel, "KERN"}, {bj::kUefiInitrd, "INRD"}};
            for (const auto& [file, key] : files)
                EXPECT_EQ(u.EspFile(folder + "\\" + file), test::StandInPayload("EFI", key)) << file;
            const std::string job = u.EspFile(folder + "\\" + set.job);
            const std::string diskGuid = u.pc.machine().GptDiskGuid(u.pc.machine().profile().disks[0]);
            // Disks are named by GPT GUID here, not by the numbers used in the job files of BIOS
            // machines.
            EXPECT_NE(job.find("gpt:" + diskGuid + "@"), std::string::npos) << job;
            EXPECT_FALSE(u.pc.Exists(std::string("C:\\") + set.job)) << "the job moved to the ESP";
            EXPECT_TRUE(std::filesystem::is_directory(u.OnEsp("\\boot\\grub")));
            // The folder has to be there but empty.
            EXPECT_TRUE(std::filesystem::is_empty(u.OnEsp("\\boot\\grub")));
            EXPECT_TRUE(u.EspHas("\\EFI\\qingwei\\grub-guard"));
            EXPECT_EQ(u.EspFile("\\EFI\\Microsoft\\Boot\\BCD"), bcd) << "no BCD edit on UEFI";
            EXPECT_TRUE(u.pc.machine().TempLetters().empty());
            EXPECT_TRUE(u.pc.EventLines("run ").empty()) << "no editor and no MBR tool";

            // Boot0000 is Windows Boot Manager; ours takes the lowest free number.
            const auto entry = u.Variable("Boot0001");
            // Stops here if the entry is absent, since the next line dereferences it.
            ASSERT_TRUE(entry);
            const auto option = bj::DecodeLoadOption(*entry);
            ASSERT_TRUE(option);
            EXPECT_EQ(option->description, set.description);
            EXPECT_EQ(option->attributes, bj::kLoadOptionActive);
            // The partition fields below mean something only if the option carries a hard drive
            // node.
            ASSERT_TRUE(option->hasHardDrive);
            EXPECT_EQ(option->partitionNumber, 1u);
            // The firmware counts in blocks of 512 bytes while the profile counts bytes: a
            // partition of 104857600 bytes is 204800 blocks long.
            EXPECT_EQ(option->startLba, static_cast<uint64_t>(u.Esp().offset) / 512);
            EXPECT_EQ(option->sizeLba, static_cast<uint64_t>(u.Esp().length) / 512);
            EXPECT_EQ(option->partitionGuid, u.pc.machine().PartitionGuid(u.Esp()));
            EXPECT_EQ(option->filePath, folder + "\\shimx64.efi");
            if (lasting) {
                // Boot0000 stays first and Boot0001 follows, so the PC still starts Windows by
                // default.
                EXPECT_EQ(u.Variable("BootOrder"), bj::EncodeUint16List({0, 1})) << "at the end, never first";
                EXPECT_FALSE(u.Variable("BootNext"));
            } else {
                // BootNext names entry 1 for a single start, and BootOrder is left alone.
                EXPECT_EQ(u.Variable("BootNext"), bj::EncodeUint16List({1}));
                EXPECT_EQ(u.Variable("BootOrder"), orderBefore) << "not in BootOrder";
            }
            // The record holds every undo.
            const auto record = LoadRecord(u.pc.platform(), FindRecordPath(u.pc.platform()));
            ASSERT_TRUE(record);
            ASSERT_EQ(record->stagings.size(), 1u);
            const StagingEntry& s = record->stagings[0];
            EXPECT_TRUE(s.uefi);
            EXPECT_TRUE(s.complete);
            EXPECT_EQ(s.efiEntry, "Boot0001");
            // The exact bytes written are kept along with the name.
            EXPECT_EQ(s.efiEntryBytes, *entry);
            EXPECT_EQ(s.efiBootOrderBefore, orderBefore);
            // No value means there was no BootNext before, so a cancel has to remove the variable
            // and not write an old one back.
            EXPECT_FALSE(s.efiBootNextBefore);
            EXPECT_TRUE(s.grubGuardMade);
            // The MBR is not touched on this path, so there is no old code to keep.
            EXPECT_TRUE(s.mbrCode.empty());
        }
}

// The cancel takes back exactly what the staging added, one set or both.
TEST(UefiStaging, TheCancelLeavesExactlyTheStateBefore) {
    // The last two runs stage a lasting and a one-time set together, once in each order, and a
    // single cancel has to take both back.
    const std::vector<std::vector<Flow>> runs = {
        {Flow::Reinstall}, {Flow::Backup}, {Flow::RestoreEntry}, {Flow::RestoreEntry, Flow::Reinstall},
        {Flow::Restore, Flow::RestoreEntry}};
    for (const auto& machine : Pcs())
        for (const auto& flows : runs) {
            SCOPED_TRACE(machine.name);
            SCOPED_TRACE(static_cast<int>(flows.back()));
            UefiPc u(machine.profile);
            // A BootNext of someone else's, and qwboot.log from an earlier start, stay as they are.
            u.pc.ClearEvents();
            // Taken after the constructor has written the image, so the image belongs to the state
            // the cancel must restore.
            const auto before = u.State();
            for (const Flow f : flows) ASSERT_TRUE(Stage(u.pc.Context(), u.pc, f).staged);
            const CancelOutcome cancel = CancelPendingStaging(u.pc.platform());
            EXPECT_EQ(cancel.result, CancelResult::Cancelled) << cancel.text;
            EXPECT_EQ(u.State(), before);
            // The list of pending stagings must be empty as well; restored files alone would not
            // show that.
            EXPECT_FALSE(FindPendingStagings(u.pc.platform()).Any());
        }
}

// A BootNext set before the staging comes back at the cancel; our entry is never numbered over
// one that is there.
TEST(UefiStaging, AnEarlierBootNextAndEntriesAreKept) {
    UefiPc u(ShippedProfile("win11-uefi-nvme.json"));
    sim::SimFirmware firmware(u.pc.machine());
    // Reuses the bytes of Boot0000, so the extra entry is one that decodes properly.
    const std::string other = bj::DecodeLoadOption(*u.Variable("Boot0000")) ? *u.Variable("Boot0000") : "";
    ASSERT_TRUE(firmware.Write("Boot0001", bj::kEfiGlobalGuid, {7, other}));
    // Points at the entry written just above, as if another program had asked for one start of its
    // own.
    ASSERT_TRUE(firmware.Write("BootNext", bj::kEfiGlobalGuid, {7, bj::EncodeUint16List({1})}));
    const auto before = u.State();
    ASSERT_TRUE(Stage(u.pc.Context(), u.pc, Flow::Reinstall).staged);
    EXPECT_EQ(u.Variable("Boot0001"), other);
    // Numbers 0 and 1 are taken, so the new entry becomes Boot0002 and BootNext is set to 2 until
    // the cancel brings back 1.
    EXPECT_TRUE(u.Variable("Boot0002"));
    EXPECT_EQ(u.Variable("BootNext"), bj::EncodeUint16List({2}));
    EXPECT_EQ(CancelPendingStaging(u.pc.platform()).result, CancelResult::Cancelled);
    EXPECT_EQ(u.State(), before);
}

// Each refusal names its cause and leaves every file and variable as it was.
TEST(UefiStaging, RefusalsChangeNothing) {
    const std::string win11 = ShippedProfile("win11-uefi-nvme.json");
    // Some cases edit the profile and others inject a read fault. The Boot0001 case matters for
    // numbering: a variable that cannot be read must not be taken for a free number.
    const struct {
        const char* name;
        std::string profile;
        std::function<void(sim::Faults&)> inject;
        std::string shown;
    } cases[] = {
        {"a Secured-core PC: Secure Boot on, no third-party CA in db",
         Edited(win11, {{R"("Microsoft Windows Production PCA 2011", "Microsoft Corporation UEFI CA 2011")",
                         R"("Microsoft Windows Production PCA 2011")"}}),
         nullptr, text::kSecureBootBlocksShim},
        {"32-bit UEFI", Edited(win11, {{R"("native_architecture": 9)", R"("native_architecture": 0)"}}), nullptr,
         text::kUefi32Bit},
        {"no ESP on an MBR disk", Edited(win11, {{R"("style": "gpt", )", ""}, {R"(,
       "type_guid": "c12a7328-f81f-11d2-ba4b-00a0c93ec93b")", ""}, {R"(,
       "type_guid": "e3c9e316-0b5c-4db8-817d-f92df00215ae")", ""}, {R"(,
       "type_guid": "de94bba4-06d1-4d40-a16a-bfd50179d6ac")", ""}}),
         nullptr, text::kNoEsp},
        {"variables out of reach", win11, [](sim::Faults& f) { f.failReadFirmwareVariable = {"SecureBoot"}; },
         text::kUefiVariablesUnreadable},
        {"Boot#### out of reach", win11, [](sim::Faults& f) { f.failReadFirmwareVariable = {"Boot0001"}; },
         text::kUefiVariablesUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UefiPc u(c.profile);
        const auto before = u.State();
        sim::FaultPlatform fault(u.pc.platform());
        // Cases that only edit the profile have no fault, and calling an empty std::function would
        // throw.
        if (c.inject) c.inject(fault.faults());
        StageContext ctx{fault.platform(), u.pc.state, true};
        // Both flows run on the same PC, which works because a refusal leaves nothing behind for
        // the second one to meet.
        for (const Flow flow : {Flow::Reinstall, Flow::RestoreEntry}) {
            const StageOutcome out = Stage(ctx, u.pc, flow);
            EXPECT_FALSE(out.staged);
            EXPECT_EQ(out.statusText, c.shown);
            // The refusal comes before a record is begun, so there is nothing to roll back. The
            // failure cases further down expect true here.
            EXPECT_FALSE(out.recordBegun);
        }
        EXPECT_EQ(u.State(), before);
    }
}

// Secure Boot off, or a db with the 2023 CA: shim starts, so the staging goes on.
TEST(UefiStaging, SecureBootOffOrTheNewCaStages) {
    // The first PC has only the Windows CA, which is refused while Secure Boot is on, so turning
    // Secure Boot off is what lets it through. The second keeps Secure Boot on and lists the 2023
    // CAs.
    const std::string win11 = ShippedProfile("win11-uefi-nvme.json");
    const std::string windowsOnly = R"("Microsoft Windows Production PCA 2011")";
    const std::string both = R"("Microsoft Windows Production PCA 2011", "Microsoft Corporation UEFI CA 2011")";
    for (const std::string& profile :
         {Edited(win11, {{both, windowsOnly}, {R"("secure_boot": true)", R"("secure_boot": false)"}}),
          Edited(win11, {{both, R"("Windows UEFI CA 2023", "Microsoft UEFI CA 2023")"}})}) {
        UefiPc u(profile);
        EXPECT_TRUE(Stage(u.pc.Context(), u.pc, Flow::Reinstall).staged);
    }
}

// The room asked of the ESP counts the set, the job and \boot\grub; the refusal says both sizes.
TEST(UefiStaging, AFullEspIsRefusedWithWhatIsNeededAndFree) {
    // Cuts the free space from 73400320 to 2097152 bytes, which is 2 MiB.
    UefiPc u(Edited(ShippedProfile("win11-uefi-nvme.json"), {{R"("free_bytes": 73400320)", R"("free_bytes": 2097152)"}}));
    const std::string big(3 * 1024 * 1024, 'k');
    // Put in place of the small kernel payload, so that this one file alone is larger than the
    // free space.
    u.pc.payloads.Put("EFI", "KERN", big);
    const auto before = u.State();
    const StageOutcome out = Stage(u.pc.Context(), u.pc, Flow::Reinstall);
    EXPECT_FALSE(out.staged);
    // 3 MiB of kernel and the small files' clusters: 4 MB (rounded up), of 2 MB free.
    EXPECT_EQ(out.statusText, std::string(text::kNoRoomOnEspHead) + "4" + text::kNoRoomOnEspMiddle + "2" +
                                  text::kNoRoomOnEspEnd);
    EXPECT_EQ(u.State(), before);
}

// Windows 11 as setup leaves it (ESP, MSR, C:, recovery): a reinstall loads in place from
// C:\QWGhost, its job naming C: by GPT identity twice; a backup has nowhere to go.
TEST(UefiStaging, TheOnlyPartitionReinstallsInPlace) {
    UefiPc u(OnlyCProfile());
    // A real image is needed: a load in place is refused if the image's size cannot be read, so it
    // is made by capturing C: itself.
    sim::SimImage image;
    image.partitions.push_back(sim::CaptureVolume(u.pc.machine(), *u.pc.machine().PartitionOfLetter('C')));
    u.pc.Write("C:\\QWGhost\\new.gho", sim::SerializeImage(image));
    StageContext ctx = u.pc.Context();
    const StageOutcome out = StageReinstall(ctx, "C:\\QWGhost", "new.gho");
    ASSERT_TRUE(out.staged) << out.statusText;
    EXPECT_EQ(out.inPlaceKeptFolder, "C:\\QWGhost");
    const std::string job = u.EspFile("\\EFI\\qingwei\\once\\Ghost.ba_");
    const std::string disk = "gpt:" + u.pc.machine().GptDiskGuid(u.pc.machine().profile().disks[0]) + "@";
    // The first and the last match differ only if the disk is named at least twice. With no match
    // both are npos, so that fails too.
    EXPECT_NE(job.find(disk), job.rfind(disk)) << job;
    EXPECT_EQ(u.Variable("BootNext"), bj::EncodeUint16List({1}));

    // A fresh PC, since the first one now has a staging pending.
    UefiPc other(OnlyCProfile());
    const auto before = other.State();
    StageContext backup = other.pc.Context();
    EXPECT_EQ(StageSystemBackup(backup).statusText, text::kBackupNeedsOtherPartition);
    EXPECT_EQ(other.State(), before);
}

// A failure at each step of the staging puts files and variables back exactly.
TEST(UefiStaging, AFailureAtEachStepRollsBackExactly) {
    // The faults follow the staging from its first folder to the last variable. BootNext is tested
    // with a one-time flow and BootOrder with the lasting one, as each writes only its own.
    const struct {
        const char* name;
        Flow flow;
        std::function<void(sim::Faults&)> inject;
    } cases[] = {
        {"the job's folder", Flow::Reinstall, [](sim::Faults& f) { f.failCreateFolders = {"qingwei"}; }},
        {"the shim", Flow::Reinstall, [](sim::Faults& f) { f.failWriteFile = {"shimx64"}; }},
        {"the initramfs", Flow::RestoreEntry, [](sim::Faults& f) { f.failWriteFile = {"initrd.xz"}; }},
        {"the guard", Flow::Reinstall, [](sim::Faults& f) { f.failWriteFile = {"grub-guard"}; }},
        {"\\boot\\grub", Flow::Backup, [](sim::Faults& f) { f.failCreateFolders = {"\\boot"}; }},
        {"the entry", Flow::Reinstall, [](sim::Faults& f) { f.failWriteFirmwareVariable = {"Boot0001"}; }},
        {"BootNext", Flow::Reinstall, [](sim::Faults& f) { f.failWriteFirmwareVariable = {"BootNext"}; }},
        {"BootOrder", Flow::RestoreEntry, [](sim::Faults& f) { f.failWriteFirmwareVariable = {"BootOrder"}; }},
    };
    for (const auto& machine : Pcs())
        for (const auto& c : cases) {
            SCOPED_TRACE(machine.name);
            SCOPED_TRACE(c.name);
            UefiPc u(machine.profile);
            const auto before = u.State();
            sim::FaultPlatform fault(u.pc.platform());
            c.inject(fault.faults());
            StageContext ctx{fault.platform(), u.pc.state, true};
            const StageOutcome out = Stage(ctx, u.pc, c.flow);
            EXPECT_FALSE(out.staged);
            // Guards the case itself: if a renamed file no longer matched the fault text, the test
            // would otherwise prove nothing.
            EXPECT_FALSE(fault.fired().empty()) << "the fault never fired";
            // The record had been begun by then, unlike in a refusal, so the comparison below
            // tests a true rollback.
            EXPECT_TRUE(out.recordBegun);
            EXPECT_EQ(u.State(), before) << out.statusText;
            EXPECT_FALSE(FindPendingStagings(u.pc.platform()).Any());
        }
}

// The ESP is the one BootCurrent's entry names by its partition GUID, on whichever disk; without
// it, the one on Windows' disk.
TEST(UefiStaging, TheEspIsTheOneThisStartCameFrom) {
    // Makes the SATA disk GPT and puts an EFI system partition in front of its data partition, so
    // the PC has one on each disk.
    const std::string twoEsps = Edited(ShippedProfile("win10-uefi-gpt.json"),
                                       {{R"({"bus": "sata", "partitions": [)",
                                         std::string(R"({"bus": "sata", "style": "gpt", "partitions": [)") +
                                             kEspPartition + ","}});
    for (const bool fromSata : {true, false}) {
        SCOPED_TRACE(fromSata);
        UefiPc u(twoEsps);
        const sim::SimPartition& sataEsp = u.pc.machine().profile().disks[1].partitions[0];
        sim::SimFirmware firmware(u.pc.machine());
        bj::EfiLoadOption other;
        other.description = "debian";
        other.partitionNumber = 1;
        // Start and size describe the SATA partition in both rounds; only the GUID changes, so the
        // GUID has to decide.
        other.startLba = static_cast<uint64_t>(sataEsp.offset) / 512;
        other.sizeLba = static_cast<uint64_t>(sataEsp.length) / 512;
        // The second GUID belongs to no partition on this PC, which forces the fallback to the one
        // on Windows' disk.
        other.partitionGuid = fromSata ? u.pc.machine().PartitionGuid(sataEsp) : "01234567-89ab-cdef-0123-456789abcdef";
        other.filePath = "\\EFI\\debian\\shimx64.efi";
        ASSERT_TRUE(firmware.Write("Boot0001", bj::kEfiGlobalGuid, {7, bj::EncodeLoadOption(other)}));
        firmware.SetBootCurrent(1);  // the firmware's own: this start came from Boot0001
        ASSERT_TRUE(Stage(u.pc.Context(), u.pc, Flow::Reinstall).staged);
        // Boot0000 and Boot0001 are taken, so ours is Boot0002. If it is absent, the empty string
        // goes to the decoder and the ASSERT below reports it.
        const auto option = bj::DecodeLoadOption(u.Variable("Boot0002").value_or(""));
        ASSERT_TRUE(option);
        const sim::SimPartition& esp = fromSata ? sataEsp : u.Esp();
        EXPECT_EQ(option->partitionGuid, u.pc.machine().PartitionGuid(esp));
        EXPECT_TRUE(std::filesystem::exists(
            sim::PathInVolume(u.pc.machine().VolumeFolder(esp), "\\EFI\\qingwei\\once\\shimx64.efi")));
        // EspHas looks at the first disk only, so the job must be there in the fallback round and
        // must not be there when the start came from the SATA disk.
        EXPECT_EQ(u.EspHas("\\EFI\\qingwei\\once\\Ghost.ba_"), !fromSata);
    }
}

// The pending list says what the staging left in plain words.
TEST(UefiStaging, ThePendingTextNamesTheFirmwareEntry) {
    UefiPc u(ShippedProfile("win10-uefi-gpt.json"));
    ASSERT_TRUE(Stage(u.pc.Context(), u.pc, Flow::Reinstall).staged);
    // Built from a new search of the PC, so the text depends on what was saved and not on the
    // outcome of the call above.
    const std::string pending = DescribePending(FindPendingStagings(u.pc.platform()));
    // Checks parts of the text and not the whole, so other wording may change while the entry, the
    // way it starts and the file stay named.
    EXPECT_NE(pending.find("firmware entry Boot0001 started once through BootNext"), std::string::npos) << pending;
    EXPECT_NE(pending.find("\\EFI\\qingwei\\once\\shimx64.efi"), std::string::npos) << pending;
}

}  // namespace
}  // namespace qw
