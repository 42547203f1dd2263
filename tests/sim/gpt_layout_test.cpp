// What the simulated PC's volumes say of GPT disks: the disk GUID, each partition's type and
// own GUID, the EFI system partition found by its type; and which bus names make a fixed disk.
#include <gtest/gtest.h>

#include "bootjob/disk_identity.h"
#include "disk/disk_mapping.h"
#include "platform/sim/boot_simulator.h"
#include "platform/sim/boot_state.h"
#include "platform/sim/sim_boot_layout.h"
#include "sim_fixture.h"

namespace qw {
namespace {

const std::string kEsp = kGptTypeEfiSystem, kBasic = kGptTypeBasicData, kMsr = kGptTypeMsReserved;

// A Windows 7 machine with these disks (a JSON list) and firmware.
std::string Pc(const std::string& disks, const std::string& firmware = "uefi") {
    return R"({"windows":{"major":6,"minor":1},"firmware":")" + firmware + R"(",
        "environment":{"SystemDrive":"C:","SystemRoot":"C:\\Windows","TEMP":"C:\\Temp"},
        "disks":)" + disks + R"(,"folders":["C:\\Temp"]})";
}

std::vector<std::string> Types(Volumes& v, uint32_t disk) {
    std::vector<std::string> types;
    if (const auto layout = v.PhysicalDiskLayout(disk))
        for (const auto& p : layout->partitions) types.push_back(p.typeGuid);
    return types;
}

// The GUID a machine draws for a GPT disk the profile gives none is the one it always drew:
// jobs staged on an existing machine name their disks by it.
TEST(GptLayout, TheDrawnDiskGuidIsTheOneMachinesAlwaysDrew) {
    test::TempMachine pc(R"({"windows":{"major":6,"minor":1},
        "disks":[{"style":"gpt","partitions":[{"letter":"C"}]},{"style":"gpt","partitions":[{"letter":"D"}]}]})");
    auto& m = pc.machine();
    m.SetStateValue("identity", "pinned");
    EXPECT_EQ(m.DiskIdentity(m.profile().disks[0]), "gpt:da91fa05-f872-d991-dff6-91d84cf591d7");
    EXPECT_EQ(m.DiskIdentity(m.profile().disks[1]), "gpt:cd73b87e-ba11-ce73-58b5-73cbebb673cc");
    EXPECT_EQ(pc.platform().volumes.PhysicalDiskLayout(1)->gptDiskGuid, "cd73b87e-ba11-ce73-58b5-73cbebb673cc");
}

// Which partition is the EFI system partition: the one of that type; in profiles that give
// no type, the one marked active (or the boot disk's first), as such profiles always meant.
TEST(GptLayout, TheEfiSystemPartitionIsThePartitionOfItsType) {
    const std::string esp = R"("type_guid":"C12A7328-F81F-11D2-BA4B-00A0C93EC93B")";
    const std::string msr = R"("type_guid":"e3c9e316-0b5c-4db8-817d-f92df00215ae")";
    const struct {
        const char* what;
        std::string profile;
        std::vector<std::vector<std::string>> types;  // per disk
        const char* espVolume;                        // the firmware's partition; "" for none
    } cases[] = {
        {"an active FAT32 partition", Pc(R"([{"style":"gpt","partitions":[{"letter":"C"},
            {"size_gb":0.1,"filesystem":"FAT32","active":true},{"letter":"D"}]}])"),
         {{kBasic, kEsp, kBasic}}, "disk0p2"},
        {"nothing marked: the boot disk's first", Pc(R"([{"style":"gpt","partitions":[{"size_gb":0.1,
            "filesystem":"FAT32"},{"letter":"C"}]}])"),
         {{kEsp, kBasic}}, "disk0p1"},
        {"typed behind a reserved partition", Pc(R"([{"style":"gpt","partitions":[{"size_gb":0.1,)" + msr +
                                                 R"(},{"size_gb":0.1,"filesystem":"FAT32",)" + esp +
                                                 R"(},{"letter":"C"}]}])"),
         {{kMsr, kEsp, kBasic}}, "disk0p2"},
        {"typed, another partition marked active", Pc(R"([{"style":"gpt","partitions":[{"letter":"C","active":true},
            {"size_gb":0.1,"filesystem":"FAT32",)" + esp + R"(}]}])"),
         {{kBasic, kEsp}}, "disk0p2"},
        {"every partition typed, none the ESP", Pc(R"([{"style":"gpt","partitions":[{"size_gb":0.1,)" + msr +
                                                   R"(},{"letter":"C","type_guid":"ebd0a0a2-b9e5-4433-87c0-68b6b72699c7"}]}])"),
         {{kMsr, kBasic}}, ""},
        {"a second GPT disk's active partition", Pc(R"([{"style":"gpt","partitions":[{"size_gb":0.1},{"letter":"C"}]},
            {"style":"gpt","partitions":[{"letter":"D"},{"size_gb":0.1,"active":true}]}])"),
         {{kEsp, kBasic}, {kBasic, kEsp}}, "disk0p1"},
        {"BIOS: active is no type", Pc(R"([{"partitions":[{"letter":"C"}]},{"style":"gpt","partitions":[
            {"letter":"D","active":true}]}])", "bios"),
         {{""}, {kBasic}}, "disk0p1"},
        {"UEFI on an MBR disk: no types, the active partition", Pc(R"([{"partitions":[{"size_gb":0.1},
            {"letter":"C","active":true}]}])"),
         {{"", ""}}, "disk0p2"},
    };
    for (const auto& c : cases) {
        test::TempMachine pc(c.profile);
        for (uint32_t d = 0; d < c.types.size(); ++d) EXPECT_EQ(Types(pc.platform().volumes, d), c.types[d]) << c.what;
        const sim::SimPartition* esp = pc.machine().ActivePartition();
        EXPECT_EQ(esp ? esp->volumeId : "", c.espVolume) << c.what;
    }
}

// The firmware starts the boot manager from the typed partition, where `qwsim new` put it.
TEST(GptLayout, AUefiPcStartsWindowsFromTheTypedPartition) {
    test::TempMachine pc(Pc(R"([{"style":"gpt","partitions":[{"size_gb":0.1},
        {"size_gb":0.1,"filesystem":"FAT32","type_guid":"c12a7328-f81f-11d2-ba4b-00a0c93ec93b"},{"letter":"C"}]}])"));
    auto& m = pc.machine();
    EXPECT_TRUE(sim::FileInVolume(m, m.profile().disks[0].partitions[1], "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"));
    EXPECT_FALSE(sim::FileInVolume(m, m.profile().disks[0].partitions[0], "\\EFI\\Microsoft\\Boot\\bootmgfw.efi"));
    const auto r = sim::BootOnce(m);
    EXPECT_EQ(r.outcome, sim::BootOutcome::Windows) << r.Text();
    // `qwsim show` names the types but basic data.
    const std::string shown = sim::DescribeMachine(m);
    EXPECT_NE(shown.find("  disk0p1 (no letter)\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  disk0p2 (no letter) active EFI system partition\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("  disk0p3 (C:) windows\n"), std::string::npos) << shown;
}

// The shipped UEFI profile: Windows setup's four partitions on an NVMe disk.
TEST(GptLayout, TheShippedUefiProfileStartsFromItsEfiSystemPartition) {
    test::TempDir dir;
    auto m = sim::SimMachine::Create(test::ProfilesDir() / "win10-uefi-gpt.json", dir.path() / "pc");
    sim::SimPlatform p(m);
    EXPECT_EQ(Types(p.platform().volumes, 0),
              (std::vector<std::string>{kEsp, kMsr, kBasic, kGptTypeRecovery}));
    EXPECT_EQ(Types(p.platform().volumes, 1), (std::vector<std::string>{""}));
    EXPECT_EQ(p.platform().volumes.PhysicalDiskBusType(0), 17u);
    ASSERT_TRUE(m.ActivePartition());
    EXPECT_EQ(m.ActivePartition()->volumeId, "disk0p1");
    const auto r = sim::BootOnce(m);
    EXPECT_EQ(r.outcome, sim::BootOutcome::Windows) << r.Text();
}

TEST(GptLayout, GuidsComeFromTheProfileOrAreDrawnPerMachine) {
    const std::string profile = Pc(R"([{"style":"gpt","gpt_disk_guid":"0C1D2E3F-4A5B-4C6D-8E7F-000000000001",
        "partitions":[{"size_gb":0.1,"partition_guid":"6E1F0A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B"},{"letter":"C"},{"letter":"D"}]},
        {"style":"gpt","partitions":[{"letter":"E"}]},{"partitions":[{"letter":"F"}]}])");
    test::TempMachine pc(profile);
    auto& v = pc.platform().volumes;
    const auto layout = v.PhysicalDiskLayout(0);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->gptDiskGuid, "0c1d2e3f-4a5b-4c6d-8e7f-000000000001");
    EXPECT_EQ(pc.machine().DiskIdentity(pc.machine().profile().disks[0]), "gpt:0c1d2e3f-4a5b-4c6d-8e7f-000000000001");
    ASSERT_EQ(layout->partitions.size(), 3u);
    EXPECT_EQ(layout->partitions[0].partitionGuid, "6e1f0a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b");
    // Drawn ones: GUID texts, each its own, the same every time the machine is asked.
    std::set<std::string> seen = {layout->partitions[0].partitionGuid, layout->gptDiskGuid};
    std::vector<std::string> drawn = {layout->partitions[1].partitionGuid, layout->partitions[2].partitionGuid,
                                      v.PhysicalDiskLayout(1)->gptDiskGuid, v.PhysicalDiskLayout(1)->partitions[0].partitionGuid};
    for (const auto& g : drawn) {
        EXPECT_TRUE(bootjob::IsGuidText(g)) << g;
        EXPECT_TRUE(seen.insert(g).second) << g << " drawn twice";
    }
    const auto again = sim::SimMachine::Open(pc.machine().dir());
    EXPECT_EQ(again.PartitionGuid(again.profile().disks[0].partitions[1]), drawn[0]);
    // Another machine from the same profile draws its own; the profile's stay.
    test::TempMachine other(profile);
    const auto otherLayout = other.platform().volumes.PhysicalDiskLayout(0);
    EXPECT_NE(otherLayout->partitions[1].partitionGuid, drawn[0]);
    EXPECT_EQ(otherLayout->partitions[0].partitionGuid, layout->partitions[0].partitionGuid);
    EXPECT_EQ(otherLayout->gptDiskGuid, layout->gptDiskGuid);
    // The state value names another disk GUID, as another PC's disk in a test.
    pc.machine().SetStateValue(sim::SimMachine::DiskGuidKey(0), "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(v.PhysicalDiskLayout(0)->gptDiskGuid, "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(pc.machine().DiskIdentity(pc.machine().profile().disks[0]), "gpt:11111111-2222-3333-4444-555555555555");
    // An MBR disk has its signature and no GUIDs.
    const auto mbr = v.PhysicalDiskLayout(2);
    ASSERT_TRUE(mbr);
    EXPECT_EQ(mbr->style, kPartitionStyleMbr);
    EXPECT_EQ(mbr->mbrSignature, v.DiskSignature(2));
    EXPECT_EQ(mbr->gptDiskGuid, "");
    EXPECT_EQ(mbr->partitions.at(0).partitionGuid, "");
    EXPECT_FALSE(v.PhysicalDiskLayout(3));
}

// Every bus but USB is a fixed disk that the imaging tool numbers; NVMe like SATA.
TEST(GptLayout, NvmeDisksAreFixedDisksLikeSata) {
    const struct {
        const char* bus;
        uint32_t busType;
        bool usb;
    } cases[] = {{"ata", 3, false}, {"sata", 11, false}, {"SCSI", 1, false}, {"nvme", 17, false}, {"NVMe", 17, false},
                 {"usb", kBusTypeUsb, true}};
    for (const auto& c : cases) {
        test::TempMachine pc(Pc(R"([{"partitions":[{"letter":"C"}]},{"bus":")" + std::string(c.bus) +
                                    R"(","partitions":[{"letter":"D"}]}])", "bios"));
        auto& p = pc.platform();
        EXPECT_EQ(p.volumes.PhysicalDiskBusType(1), c.busType) << c.bus;
        EXPECT_EQ(p.volumes.BusType('D'), c.busType) << c.bus;
        EXPECT_EQ(p.drives.DriveType('D'), kDriveFixed) << c.bus;
        DiskMapper disks(p);
        EXPECT_EQ(disks.IsUsbVolume('D'), c.usb) << c.bus;
        EXPECT_EQ(disks.GetImagingDiskPartition('D').Text(), c.usb ? "nil" : "2:1") << c.bus;
    }
}

}  // namespace
}  // namespace qw
