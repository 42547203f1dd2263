// Drive letters to the imaging tool's numbers over tables of simulated machines, and the
// single-value volume queries.
#include "disk/disk_mapping.h"

#include <gtest/gtest.h>

#include "platform/sim/fault_platform.h"
#include "platform/sim/ghost_job.h"
#include "sim_fixture.h"

namespace qw {
namespace {

// A Windows 7 machine with the given disks (a JSON list) and further top-level members.
std::string Machine(const std::string& disks, const std::string& more = "") {
    return R"({"windows":{"major":6,"minor":1},"disks":)" + disks + (more.empty() ? "" : "," + more) + "}";
}

// The worked example: an unlettered 100 MB boot partition, C: and D: on disk 0; E: on disk 1.
const std::string kBootPartitionDisks = R"([
    {"partitions":[{"size_gb":0.09765625},{"letter":"C","size_gb":60},{"letter":"D","size_gb":150}]},
    {"partitions":[{"letter":"E","size_gb":465}]}])";
const std::string kDiskCountKey = R"("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\Disk\\Enum")";

// Forwards to the machine's volumes and records how temporary letters come and go; the
// extents query fails for the letters in `failExtents`.
class RecordingVolumes : public Volumes {
public:
    explicit RecordingVolumes(Volumes& in) : in_(in) {}
    std::optional<StorageDeviceNumber> DeviceNumber(char l) override { return in_.DeviceNumber(l); }
    std::optional<DiskExtent> FirstExtent(char l) override {
        if (failExtents.find(l) != std::string::npos) return std::nullopt;
        return in_.FirstExtent(l);
    }
    std::optional<uint32_t> PartitionStyle(char l) override { return in_.PartitionStyle(l); }
    std::optional<uint32_t> BusType(char l) override { return in_.BusType(l); }
    std::optional<uint32_t> PhysicalDiskBusType(uint32_t d) override { return in_.PhysicalDiskBusType(d); }
    std::optional<std::vector<int64_t>> PhysicalDiskPartitionOffsets(uint32_t d) override {
        if (silentTables) return std::nullopt;
        return in_.PhysicalDiskPartitionOffsets(d);
    }
    std::optional<uint32_t> DiskSignature(uint32_t d) override { return in_.DiskSignature(d); }
    std::optional<DriveLayout> PhysicalDiskLayout(uint32_t d) override {
        if (silentTables) return std::nullopt;
        return in_.PhysicalDiskLayout(d);
    }
    std::optional<bool> IsBitLockerVolume(char l) override { return in_.IsBitLockerVolume(l); }
    void DefineRawDosDevice(const std::string& device, const std::string& target) override {
        log.push_back("define " + device + " " + target);
        in_.DefineRawDosDevice(device, target);
    }
    void RemoveDosDevice(const std::string& device) override {
        log.push_back("remove " + device);
        in_.RemoveDosDevice(device);
    }
    std::string QueryDosDevice(const std::string& device) override { return in_.QueryDosDevice(device); }

    std::vector<std::string> log;
    std::string failExtents;
    // The partition tables do not answer (as under Wine): the mapping falls back to
    // temporary letters for unlettered first partitions.
    bool silentTables = false;

private:
    Volumes& in_;
};

Platform WithVolumes(Platform& p, Volumes& v) {
    return Platform{p.env, p.registry, p.system,    p.drives,    p.files,   p.program, p.shell,
                    v,     p.fileOps,  p.processes, p.resources, p.dialogs, p.codec, p.libraries,
                    p.folders, p.clock, p.http, p.power, p.images};
}

// A machine whose temporary-letter calls are recorded.
class RecordedMachine {
public:
    explicit RecordedMachine(const std::string& profile) : m_(profile), volumes_(m_.platform().volumes) {}
    sim::SimMachine& machine() { return m_.machine(); }
    Platform& platform() { return platform_; }
    std::vector<std::string>& log() { return volumes_.log; }
    RecordingVolumes& volumes() { return volumes_; }

private:
    test::TempMachine m_;
    RecordingVolumes volumes_;
    Platform platform_ = WithVolumes(m_.platform(), volumes_);
};

struct Expect {
    char letter;
    const char* imaging;
    const char* direct;
};

struct MappingCase {
    const char* name;
    std::string profile;
    std::vector<Expect> expect;
};

void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }

class MappingTest : public ::testing::TestWithParam<MappingCase> {};

// From the partition tables, no temporary letter is needed; without them the unlettered
// partitions get one each while the call lasts. Both give the same numbers.
TEST_P(MappingTest, MapsEveryLetterAndLeavesNoTemporaryLetter) {
    const MappingCase& c = GetParam();
    for (const bool silentTables : {false, true}) {
        SCOPED_TRACE(silentTables ? "temporary letters" : "partition tables");
        RecordedMachine pc(c.profile);
        pc.volumes().silentTables = silentTables;
        DiskMapper disks(pc.platform());
        for (const auto& e : c.expect) {
            pc.log().clear();
            EXPECT_EQ(disks.GetImagingDiskPartition(e.letter).Text(), e.imaging) << e.letter;
            if (!silentTables) {
                EXPECT_TRUE(pc.log().empty()) << e.letter;
            }
            EXPECT_TRUE(pc.machine().TempLetters().empty()) << e.letter;
            EXPECT_EQ(disks.GetDirectDiskPartition(e.letter).Text(), e.direct) << e.letter;
        }
    }
}

std::string ElevenDisks() {
    // Disk 0: an unlettered first partition and C: to L: as partitions 2 to 11; disks 1
    // to 10: one volume each, M: to V:.
    std::string disks = R"([{"partitions":[{"size_gb":0.1})";
    for (char l = 'C'; l <= 'L'; ++l) disks += R"(,{"letter":")" + std::string(1, l) + R"(","size_gb":1})";
    disks += "]}";
    for (char l = 'M'; l <= 'V'; ++l) disks += R"(,{"partitions":[{"letter":")" + std::string(1, l) + R"("}]})";
    return Machine(disks + "]");
}

const MappingCase kMappingCases[] = {
    {"UnletteredBootPartitionCounts",
     Machine(kBootPartitionDisks, R"("other_drives":[{"letter":"F","type":"cdrom"}])"),
     {{'C', "1:2", "1:2"},
      {'D', "1:3", "1:3"},
      {'E', "2:1", "2:1"},
      {'c', "1:2", "1:2"},
      {'F', "nil", "nil"},
      {'Q', "nil", "nil"}}},
    {"LogicalDriveRanksByPlaceNotNumber",
     Machine(R"([{"partitions":[{"letter":"C"},{"letter":"D"},{"letter":"E","number":5}]}])"),
     {{'C', "1:1", "1:1"}, {'D', "1:2", "1:2"}, {'E', "1:3", "1:5"}}},
    {"OffsetsDecideNotPartitionNumbers",
     Machine(R"([{"partitions":[{"letter":"C","offset":53687091200},{"letter":"D","offset":1048576,"size_gb":20}]}])"),
     {{'C', "1:2", "1:1"}, {'D', "1:1", "1:2"}}},
    {"LowerDiskNumberFirstWhateverTheLetters",
     Machine(R"([{"partitions":[{"letter":"D"},{"letter":"F"}]},{"partitions":[{"letter":"C"},{"letter":"E"}]}])"),
     {{'C', "2:1", "2:1"}, {'D', "1:1", "1:1"}, {'E', "2:2", "2:2"}, {'F', "1:2", "1:2"}}},
    // The imaging tool runs with -nousb: a USB disk gets no number and its volumes map to
    // "nil", wherever it lies in the disk order; the disks behind it move up one place.
    {"UsbDiskBetweenFixedDisks",
     Machine(R"([{"partitions":[{"size_gb":0.1},{"letter":"C"},{"letter":"D"}]},
                 {"bus":"usb","partitions":[{"letter":"F"}]},
                 {"partitions":[{"size_gb":0.1},{"letter":"G"}]},
                 {"partitions":[{"letter":"H"}]}])"),
     {{'C', "1:2", "1:2"},
      {'D', "1:3", "1:3"},
      {'F', "nil", "2:1"},
      {'G', "2:2", "3:2"},
      {'H', "3:1", "4:1"},
      {'E', "nil", "nil"}}},
    {"UsbDiskFirst",
     Machine(R"([{"bus":"usb","removable":true,"partitions":[{"letter":"E"}]},
                 {"partitions":[{"size_gb":0.1},{"letter":"C"}]}])"),
     {{'C', "1:2", "2:2"}, {'E', "nil", "1:1"}}},
    {"UsbDiskLastWithoutLetters",
     Machine(R"([{"partitions":[{"size_gb":0.1},{"letter":"C"}]},{"bus":"usb","partitions":[{"size_gb":8}]}])"),
     {{'C', "1:2", "1:2"}}},
    // The tool numbers a fixed disk without partitions like any other.
    {"BlankDiskCounts",
     Machine(R"([{"partitions":[{"letter":"C"}]},{"partitions":[]},{"partitions":[{"letter":"E"}]}])"),
     {{'C', "1:1", "1:1"}, {'E', "3:1", "3:1"}}},
    {"RemovableCardIsNotOrdered",
     Machine(R"([{"partitions":[{"letter":"C"}]},{"removable":true,"partitions":[{"letter":"E"}]}])"),
     {{'C', "1:1", "1:1"}, {'E', "nil", "2:1"}}},
    {"NumbersOfTenAndMoreAreWhole",
     ElevenDisks(),
     {{'C', "1:2", "1:2"}, {'K', "1:10", "1:10"}, {'L', "1:11", "1:11"}, {'M', "2:1", "2:1"}, {'V', "11:1", "11:1"}}},
    // The registry's disk count cannot be trusted: unreadable, missing, 0, below the disks
    // the volumes lie on or far above the disks present, the disks themselves decide.
    {"UnreadableDiskCount",
     Machine(kBootPartitionDisks, "\"registry\":{" + kDiskCountKey + R"(:{"Count":{"type":"REG_SZ","data":"2"}}})"),
     {{'C', "1:2", "1:2"}, {'D', "1:3", "1:3"}, {'E', "2:1", "2:1"}}},
    {"MissingDiskCount",
     Machine(kBootPartitionDisks, R"("disk_count":null)"),
     {{'C', "1:2", "1:2"}, {'E', "2:1", "2:1"}}},
    {"ZeroDiskCount",
     Machine(kBootPartitionDisks, R"("disk_count":0)"),
     {{'C', "1:2", "1:2"}, {'E', "2:1", "2:1"}}},
    {"DiskCountBelowTheDisksOfTheVolumes",
     Machine(R"([{"partitions":[{"letter":"C"}]},{"partitions":[{"size_gb":0.1},{"letter":"E"}]}])", R"("disk_count":1)"),
     {{'C', "1:1", "1:1"}, {'E', "2:2", "2:2"}}},
    {"DiskCountFarAboveTheDisksPresent",
     Machine(kBootPartitionDisks, R"("disk_count":4000000000)"),
     {{'C', "1:2", "1:2"}, {'E', "2:1", "2:1"}}},
};

// The simulated imaging tool numbers the disks on its own (BIOS order, USB left out under
// -nousb); where the mapping names a partition, both must name the same one, so that the
// program and the simulator cannot be wrong together.
TEST_P(MappingTest, SimulatedImagingToolNamesTheSamePartition) {
    const MappingCase& c = GetParam();
    RecordedMachine pc(c.profile);
    DiskMapper disks(pc.platform());
    for (const auto& e : c.expect) {
        if (std::string(e.imaging) == "nil") continue;
        const sim::SimPartition* p = pc.machine().PartitionOfLetter(e.letter);
        ASSERT_NE(p, nullptr) << e.letter;
        EXPECT_EQ(sim::GhostRefOf(pc.machine(), *p, true), e.imaging) << e.letter;
    }
}

INSTANTIATE_TEST_SUITE_P(Machines, MappingTest, ::testing::ValuesIn(kMappingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DiskMapper, OrderedFormUsesThePartitionTablesOrOnlyTheLettersPresent) {
    RecordedMachine pc(Machine(kBootPartitionDisks));
    DiskMapper disks(pc.platform());
    EXPECT_EQ(disks.GetOrderedDiskPartition('C').Text(), "1:2");
    EXPECT_EQ(disks.GetOrderedDiskPartition('D').Text(), "1:3");
    pc.volumes().silentTables = true;
    EXPECT_EQ(disks.GetOrderedDiskPartition('C').Text(), "1:1");
    EXPECT_EQ(disks.GetOrderedDiskPartition('D').Text(), "1:2");
    EXPECT_EQ(disks.GetOrderedDiskPartition('e').Text(), "2:1");
    EXPECT_EQ(disks.GetOrderedDiskPartition('Q').Text(), "nil");
}

// Unlettered partitions in front of a volume anywhere on its disk (a maker's utility and
// recovery partitions in front of Windows, a recovery partition between C: and D:) take
// their places in the imaging tool's count; only the partition table shows them.
TEST(DiskMapper, UnletteredPartitionsAnywhereCount) {
    RecordedMachine pc(Machine(R"([{"partitions":[{"size_gb":0.03},{"size_gb":8},{"letter":"C","size_gb":60},
                                                  {"size_gb":0.5},{"letter":"D","number":5,"size_gb":100}]}])"));
    DiskMapper disks(pc.platform());
    EXPECT_EQ(disks.GetImagingDiskPartition('C').Text(), "1:3");
    EXPECT_EQ(disks.GetImagingDiskPartition('D').Text(), "1:5");
    EXPECT_TRUE(pc.log().empty());
    for (char l : {'C', 'D'})
        EXPECT_EQ(sim::GhostRefOf(pc.machine(), *pc.machine().PartitionOfLetter(l), true),
                  disks.GetImagingDiskPartition(l).Text());
    // Without the table every partition number is tried under a temporary letter.
    pc.volumes().silentTables = true;
    EXPECT_EQ(disks.GetImagingDiskPartition('C').Text(), "1:3");
    EXPECT_EQ(disks.GetImagingDiskPartition('D').Text(), "1:5");
    EXPECT_TRUE(pc.machine().TempLetters().empty());
}

// Without partition tables (as under Wine) the disks are searched for unlettered partitions
// up to the number of disks Windows keeps in the registry, so a disk behind that number
// is left alone; a missing value falls back on the disks present.
TEST(DiskMapper, TheRegistrysDiskCountDecidesWhichDisksAreSearched) {
    const std::string disks = R"([{"partitions":[{"size_gb":0.1},{"letter":"C"}]},{"partitions":[{"size_gb":8}]}])";
    const struct {
        const char* what;
        std::string more;
        bool secondSearched;
    } cases[] = {
        {"as Windows keeps it", "", true},
        {"one disk counted", R"("disk_count":1)", false},
        {"the value missing", R"("disk_count":null)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordedMachine pc(Machine(disks, c.more));
        pc.volumes().silentTables = true;
        EXPECT_EQ(DiskMapper(pc.platform()).GetImagingDiskPartition('C').Text(), "1:2");
        bool searched = false;
        for (const auto& line : pc.log()) searched = searched || line.find("\\Harddisk1\\") != std::string::npos;
        EXPECT_EQ(searched, c.secondSearched);
        EXPECT_TRUE(pc.machine().TempLetters().empty());
    }
}

TEST(DiskMapper, WithoutPhysicalDrivesNoDiskCanBePlacedInTheFirmwaresOrder) {
    // Where the physical drives do not answer, no disk gives the signature that places it in
    // the BIOS's list: every number would be a guess, so none is given, and the staging says
    // the order is unknown. A USB disk takes no place either way.
    RecordedMachine pc(Machine(R"([{"partitions":[{"letter":"C"}]},{"bus":"usb","partitions":[{"letter":"F"}]},
                                   {"partitions":[]},{"partitions":[{"letter":"E"}]}])"));
    // With them, the blank fixed disk in front of E: counts and the USB disk does not.
    EXPECT_EQ(DiskMapper(pc.platform()).GetImagingDiskPartition('E').Text(), "3:1");
    sim::FaultPlatform faulty(pc.platform());
    faulty.faults().physicalDrivesSilent = true;
    DiskMapper disks(faulty.platform());
    for (char letter : {'C', 'E'}) {
        EXPECT_EQ(disks.GetImagingDiskPartition(letter).Text(), "nil") << letter;
        EXPECT_TRUE(disks.OrderUnknown()) << letter;
    }
    EXPECT_EQ(disks.GetImagingDiskPartition('F').Text(), "nil");
    EXPECT_FALSE(disks.OrderUnknown());
    EXPECT_TRUE(pc.machine().TempLetters().empty());
}

TEST(DiskMapper, NoFreeLetterMeansNoTemporaryLetter) {
    RecordedMachine pc(Machine(kBootPartitionDisks));
    pc.volumes().silentTables = true;
    sim::FaultPlatform faulty(pc.platform());
    faulty.faults().everyLetterInUse = true;
    DiskMapper disks(faulty.platform());
    EXPECT_EQ(disks.FindFreeDriveLetter(), "");
    // Without a letter the boot partition cannot be counted, so C: (really the second
    // partition) must not come out as "1:1", the boot partition. Nor can E:'s disk be
    // searched for unlettered partitions: nothing is named rather than a guess.
    EXPECT_EQ(disks.GetImagingDiskPartition('C').Text(), "nil");
    EXPECT_EQ(disks.GetImagingDiskPartition('D').Text(), "nil");
    EXPECT_EQ(disks.GetImagingDiskPartition('E').Text(), "nil");
    EXPECT_TRUE(pc.log().empty());
    // With the partition tables no letter is needed at all.
    pc.volumes().silentTables = false;
    EXPECT_EQ(disks.GetImagingDiskPartition('C').Text(), "1:2");
    EXPECT_EQ(disks.GetImagingDiskPartition('E').Text(), "2:1");
    EXPECT_TRUE(pc.machine().TempLetters().empty());
}

TEST(DiskMapper, TemporaryLetterThatDoesNotTakeLeavesItsDiskUnranked) {
    RecordedMachine pc(Machine(kBootPartitionDisks));
    pc.volumes().silentTables = true;
    sim::FaultPlatform faulty(pc.platform());
    faulty.faults().ignoreDefineDosDevice = true;
    DiskMapper disks(faulty.platform());
    EXPECT_EQ(disks.GetImagingDiskPartition('C').Text(), "nil");
    EXPECT_EQ(disks.GetImagingDiskPartition('E').Text(), "nil");
    EXPECT_TRUE(pc.machine().TempLetters().empty());
}

TEST(DiskMapper, VolumeWithoutExtentIsNotRanked) {
    // D: answers its device number but not where it lies; ranking it anyway (as disk 0,
    // offset 0) would push C: to "1:3" and send the imaging tool to D:'s partition.
    RecordedMachine pc(Machine(kBootPartitionDisks));
    pc.volumes().failExtents = "D";
    DiskMapper disks(pc.platform());
    EXPECT_EQ(disks.GetImagingDiskPartition('C').Text(), "1:2");
    EXPECT_EQ(disks.GetImagingDiskPartition('D').Text(), "nil");
    EXPECT_EQ(disks.GetImagingDiskPartition('E').Text(), "2:1");
    EXPECT_EQ(disks.GetFirstDiskExtent('D').startingOffset, 0);
}

TEST(DiskMapper, LetterDefinedBeforeIsUsedAndKept) {
    // A letter left by an earlier step (the loader root of a staging) already names the
    // boot partition: it is ordered like any other and stays defined.
    RecordedMachine pc(Machine(kBootPartitionDisks));
    pc.machine().DefineTempLetter('Z', "\\Device\\Harddisk0\\Partition1");
    DiskMapper disks(pc.platform());
    EXPECT_EQ(disks.GetImagingDiskPartition('C').Text(), "1:2");
    EXPECT_EQ(disks.GetImagingDiskPartition('Z').Text(), "1:1");
    EXPECT_TRUE(pc.log().empty());
    EXPECT_EQ(pc.machine().TempLetters().size(), 1u);
}

TEST(DiskMapper, VolumeNumbersAndExtent) {
    test::TempMachine pc(Machine(R"([{"partitions":[{"letter":"C","size_gb":1}]},
                                      {"partitions":[{"letter":"D","size_gb":1},{"letter":"E","number":5,"offset":2147483648,"size_gb":1}]}])"));
    DiskMapper disks(pc.platform());
    const VolumeDiskNumbers e = disks.GetVolumeDiskNumbers('e');
    EXPECT_EQ(e.disk, "1");
    EXPECT_EQ(e.partition, "5");
    EXPECT_EQ(disks.GetVolumeDiskNumber('C'), "0");
    EXPECT_EQ(disks.GetVolumePartitionNumber('C'), "1");
    EXPECT_EQ(disks.GetVolumeDiskNumber('Q'), "nil");
    EXPECT_EQ(disks.GetVolumePartitionNumber('Q'), "nil");

    const DiskExtent extent = disks.GetFirstDiskExtent('E');
    EXPECT_EQ(extent.diskNumber, 1u);
    EXPECT_EQ(extent.startingOffset, int64_t{2147483648});
    EXPECT_EQ(extent.length, int64_t{1} << 30);
    const DiskExtent none = disks.GetFirstDiskExtent('Q');
    EXPECT_EQ(none.diskNumber, 0u);
    EXPECT_EQ(none.startingOffset, 0);
    EXPECT_EQ(none.length, 0);
}

TEST(DiskMapper, PartitionStyleAndBusType) {
    test::TempMachine pc(Machine(R"([{"style":"gpt","partitions":[{"letter":"C"}]},
                                      {"bus":"usb","removable":true,"partitions":[{"letter":"F"}]},
                                      {"bus":"nvme","partitions":[{"letter":"D"}]}])",
                                 R"("other_drives":[{"letter":"E","type":"cdrom"}])"));
    DiskMapper disks(pc.platform());
    struct Case {
        char letter;
        bool gpt;
        bool usb;
    } cases[] = {{'C', true, false}, {'c', true, false},  {'D', false, false}, {'F', false, true},
                 {'f', false, true}, {'E', false, false}, {'Q', false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(disks.IsGptVolume(c.letter), c.gpt) << c.letter;
        EXPECT_EQ(disks.IsUsbVolume(c.letter), c.usb) << c.letter;
    }
}

// The identity a job holds the imaging tool to: the MBR signature, or on a UEFI PC the GPT
// disk GUID with the volume's start. A BIOS PC's GPT disk has none: the BIOS routes leave GPT alone.
TEST(DiskMapper, PartitionIdentityByMbrSignatureOrGptDiskGuid) {
    const std::string disks = R"([{"style":"gpt","gpt_disk_guid":"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",
        "partitions":[{"size_gb":0.1,"type_guid":"c12a7328-f81f-11d2-ba4b-00a0c93ec93b"},{"letter":"C","size_gb":50}]},
        {"signature":"1a2b3c4d","partitions":[{"letter":"D","size_gb":20}]}])";
    const struct {
        const char* firmware;
        char letter;
        std::optional<std::string> identity;
    } cases[] = {
        {"uefi", 'C', "gpt:0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0@"},
        {"uefi", 'D', "mbr:1a2b3c4d@1048576"},
        {"bios", 'C', std::nullopt},
        {"bios", 'D', "mbr:1a2b3c4d@1048576"},
        {"uefi", 'Q', std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.firmware) + " " + c.letter);
        test::TempMachine pc(Machine(disks, std::string(R"("firmware":")") + c.firmware + "\""));
        DiskMapper mapper(pc.platform());
        const auto id = mapper.GetPartitionIdentity(c.letter);
        ASSERT_EQ(id.has_value(), c.identity.has_value());
        if (!id) continue;
        const std::string text = bootjob::PartitionIdentityText(*id);
        if (c.identity->back() == '@') {
            const auto extent = pc.platform().volumes.FirstExtent(c.letter);
            ASSERT_TRUE(extent);
            EXPECT_EQ(text, *c.identity + std::to_string(extent->startingOffset));
        } else {
            EXPECT_EQ(text, *c.identity);
        }
    }
}

// UEFI leaves no BIOS list of the disks: Windows' disk counts first, the others after it in
// the system's order, USB disks not at all.
TEST(DiskMapper, OnUefiWindowsDiskComesFirst) {
    test::TempMachine pc(Machine(R"([{"partitions":[{"letter":"D","size_gb":20}]},
        {"bus":"usb","removable":true,"partitions":[{"letter":"F"}]},
        {"style":"gpt","partitions":[{"size_gb":0.1,"type_guid":"c12a7328-f81f-11d2-ba4b-00a0c93ec93b"},{"letter":"C","size_gb":50}]}])",
                                 R"("firmware":"uefi","environment":{"SystemDrive":"C:"})"));
    DiskMapper disks(pc.platform());
    const DiskCensus census = disks.TakeCensus();
    EXPECT_EQ(census.FirmwareBootDisk(), std::optional<uint32_t>(2));
    EXPECT_EQ(census.ToolDisk(2), 1);
    EXPECT_EQ(census.ToolDisk(0), 2);
    EXPECT_EQ(census.ToolDisk(1), 0);
    EXPECT_EQ(disks.GetImagingDiskPartition('C').Text(), "1:2");
    EXPECT_EQ(disks.GetImagingDiskPartition('D').Text(), "2:1");
}

TEST(DiskMapper, DosDeviceTargets) {
    test::TempMachine pc(Machine(kBootPartitionDisks));
    DiskMapper disks(pc.platform());
    EXPECT_EQ(disks.GetDosDeviceTarget("C:"), "\\Device\\HarddiskVolume2");
    EXPECT_EQ(disks.GetDosDeviceTarget("Q:"), "");
    pc.machine().DefineTempLetter('Z', "\\Device\\Harddisk0\\Partition1");
    EXPECT_EQ(disks.GetDosDeviceTarget("Z:"), "\\Device\\Harddisk0\\Partition1");
}

TEST(DriveLetters, DriveExistsOnlyForLettersThatAnswer) {
    test::TempMachine pc(Machine(kBootPartitionDisks, R"("other_drives":[{"letter":"F","type":"cdrom"}])"));
    DiskMapper disks(pc.platform());
    struct Case {
        char c;
        bool exists;
    } cases[] = {{'C', true},  {'c', true},   {'E', true},  {'F', false}, {'Q', false}, {'A', false},
                 {'1', false}, {'\0', false}, {'@', false}, {'[', false}, {'`', false}, {'{', false}};
    for (const auto& c : cases) {
        EXPECT_EQ(disks.DriveExists(c.c), c.exists) << int(c.c);
        EXPECT_EQ(DriveExists(pc.platform().drives, c.c), c.exists) << int(c.c);
    }
}

TEST(DriveLetters, FreeLetterIsSoughtFromZDown) {
    struct Case {
        const char* name;
        std::string profile;
        std::vector<char> temporary;
        const char* expected;
    } cases[] = {
        {"all free above E", Machine(kBootPartitionDisks), {}, "Z:"},
        {"Z and Y lettered", Machine(R"([{"partitions":[{"letter":"C"},{"letter":"Z"},{"letter":"Y"}]}])"), {}, "X:"},
        {"Z temporary", Machine(kBootPartitionDisks), {'Z'}, "Y:"},
        {"empty CD drive at Z counts as free",
         Machine(kBootPartitionDisks, R"("other_drives":[{"letter":"Z","type":"cdrom"}])"),
         {},
         "Z:"},
    };
    for (const auto& c : cases) {
        test::TempMachine pc(c.profile);
        for (char t : c.temporary) pc.machine().DefineTempLetter(t, "\\Device\\Harddisk0\\Partition2");
        EXPECT_EQ(DiskMapper(pc.platform()).FindFreeDriveLetter(), c.expected) << c.name;
        EXPECT_EQ(FindFreeDriveLetter(pc.platform().drives), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace qw
