// A simulated UEFI PC's firmware variables: what a new machine has, what writes keep, what
// only the firmware changes, and a BIOS PC's lack of them.
#include "platform/sim/sim_firmware.h"

#include <gtest/gtest.h>

#include "bootjob/efi_load_option.h"
#include "bootjob/uefi_names.h"
#include "sim_fixture.h"

namespace qw {
namespace {

const std::string kGlobal = bootjob::kEfiGlobalGuid;

std::string UefiProfile(const std::string& extra = "") {
    return R"({"windows":{"major":10,"minor":0},"firmware":"uefi",)" + extra + R"(
        "disks":[{"style":"gpt","partitions":[{"size_gb":0.1,"filesystem":"FAT32"},{"letter":"C"}]}]})";
}

std::string Bytes(const sim::SimFirmware& f, const std::string& name, const std::string& guid = kGlobal) {
    const auto r = f.Read(name, guid);
    return r.state == FirmwareRead::State::Found ? r.value.bytes : r.state == FirmwareRead::State::Absent ? "<absent>" : "<failed>";
}

TEST(SimFirmware, ANewUefiPcHasWindowsBootManagerFirst) {
    test::TempMachine pc(UefiProfile());
    auto& m = pc.machine();
    const sim::SimFirmware f(m);
    const auto entry = bootjob::DecodeLoadOption(Bytes(f, "Boot0000"));
    ASSERT_TRUE(entry);
    const sim::SimPartition& esp = *m.ActivePartition();
    EXPECT_EQ(entry->description, "Windows Boot Manager");
    EXPECT_TRUE(entry->hasHardDrive);
    EXPECT_EQ(entry->partitionGuid, m.PartitionGuid(esp));
    EXPECT_EQ(entry->partitionNumber, esp.number);
    EXPECT_EQ(entry->startLba, static_cast<uint64_t>(esp.offset) / 512);
    EXPECT_EQ(entry->sizeLba, static_cast<uint64_t>(esp.length) / 512);
    EXPECT_EQ(entry->filePath, "\\EFI\\Microsoft\\Boot\\bootmgfw.efi");
    EXPECT_EQ(f.Read("Boot0000", kGlobal).value.attributes, bootjob::kEfiVariableAttributes);
    EXPECT_EQ(Bytes(f, "BootOrder"), bootjob::EncodeUint16List({0}));
    EXPECT_EQ(Bytes(f, "BootCurrent"), bootjob::EncodeUint16List({0}));
    EXPECT_EQ(Bytes(f, "BootNext"), "<absent>");
    EXPECT_EQ(Bytes(f, "SecureBoot"), std::string(1, '\1'));
    EXPECT_NE(Bytes(f, "db", bootjob::kEfiDbGuid).find("CN=Microsoft Corporation UEFI CA 2011"), std::string::npos);
    EXPECT_EQ(f.Names().size(), 5u);
}

TEST(SimFirmware, TheProfileGivesSecureBootAndDb) {
    test::TempMachine pc(UefiProfile(R"("secure_boot":false,"uefi_db":["Microsoft Windows Production PCA 2011"],)"));
    const sim::SimFirmware f(pc.machine());
    EXPECT_EQ(Bytes(f, "SecureBoot"), std::string(1, '\0'));
    const std::string db = Bytes(f, "db", bootjob::kEfiDbGuid);
    EXPECT_EQ(db, sim::SimDbBytes({"Microsoft Windows Production PCA 2011"}));
    EXPECT_EQ(db.find("UEFI CA"), std::string::npos);
}

TEST(SimFirmware, WritesAndDeletionsAreKeptAcrossAReopen) {
    test::TempMachine pc(UefiProfile());
    const auto dir = pc.machine().dir();
    {
        sim::SimFirmware f(pc.machine());
        EXPECT_TRUE(f.Write("Boot0003", kGlobal, {7, "entry"}));
        EXPECT_TRUE(f.Write("BootNext", kGlobal, {7, bootjob::EncodeUint16List({3})}));
        EXPECT_TRUE(f.Write("BootOrder", kGlobal, {7, bootjob::EncodeUint16List({0, 3})}));
        EXPECT_TRUE(f.Write("Boot0000", kGlobal, {}));
        EXPECT_TRUE(f.Write("Boot0009", kGlobal, {}));  // deleting what is absent changes nothing
    }
    auto again = sim::SimMachine::Open(dir);
    sim::SimFirmware f(again);
    EXPECT_EQ(Bytes(f, "Boot0003"), "entry");
    EXPECT_EQ(f.Read("Boot0003", kGlobal).value.attributes, 7u);
    EXPECT_EQ(Bytes(f, "BootNext"), bootjob::EncodeUint16List({3}));
    EXPECT_EQ(Bytes(f, "BootOrder"), bootjob::EncodeUint16List({0, 3}));
    EXPECT_EQ(Bytes(f, "Boot0000"), "<absent>");
    EXPECT_EQ(Bytes(f, "Boot0009"), "<absent>");
    const auto names = f.Names();
    EXPECT_EQ(std::count(names.begin(), names.end(), std::make_pair(kGlobal, std::string("Boot0000"))), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::make_pair(kGlobal, std::string("Boot0003"))), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::make_pair(kGlobal, std::string("Boot0009"))), 0);

    // The firmware's part at a start.
    f.ConsumeBootNext();
    f.SetBootCurrent(3);
    auto third = sim::SimMachine::Open(dir);
    const sim::SimFirmware after(third);
    EXPECT_EQ(Bytes(after, "BootNext"), "<absent>");
    EXPECT_EQ(Bytes(after, "BootCurrent"), bootjob::EncodeUint16List({3}));
}

TEST(SimFirmware, OnlyTheFirmwareChangesSecureBootDbAndBootCurrent) {
    test::TempMachine pc(UefiProfile());
    sim::SimFirmware f(pc.machine());
    const struct {
        std::string name, guid;
    } refused[] = {{"SecureBoot", kGlobal}, {"db", bootjob::kEfiDbGuid}, {"BootCurrent", kGlobal},
                   {"Boot 1", kGlobal},     {"", kGlobal},              {"Boot0001", "not-a-guid"},
                   {"Boot0001", "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"}};
    for (const auto& r : refused) {
        const std::string before = Bytes(f, r.name, r.guid);
        EXPECT_FALSE(f.Write(r.name, r.guid, {7, "x"})) << r.name << " " << r.guid;
        EXPECT_FALSE(f.Write(r.name, r.guid, {})) << r.name << " " << r.guid;
        EXPECT_EQ(Bytes(f, r.name, r.guid), before) << r.name;
    }
    // A kept value that is no value reads as a failure, not as something else.
    pc.machine().SetStateValue("efivar " + kGlobal + " Boot0007", std::string("zz:00"));
    EXPECT_EQ(Bytes(f, "Boot0007"), "<failed>");
}

TEST(SimFirmware, ABiosPcHasNone) {
    test::TempMachine pc(R"({"windows":{"major":6,"minor":1},"disks":[{"partitions":[{"letter":"C"}]}]})");
    sim::SimFirmware f(pc.machine());
    EXPECT_EQ(Bytes(f, "BootOrder"), "<failed>");
    EXPECT_FALSE(f.Write("Boot0001", kGlobal, {7, "x"}));
    EXPECT_TRUE(f.Names().empty());
    EXPECT_TRUE(f.Defaults().empty());
}

}  // namespace
}  // namespace qw
