// Platform behaviour the logic relies on. The same suite runs on the simulated PC and,
// inside Wine, on the real Win32 platform, so the simulation stays honest.
#include <gtest/gtest.h>

#include "app/sys_fun.h"
#include "disk/disk_mapping.h"
#include "inspect/registry_path.h"
#include "platform/contract_env.h"

namespace qw::contract {
namespace {

class Contract : public ::testing::Test {
protected:
    void SetUp() override { env_ = MakeContractEnv(); }
    Platform& p() { return env_->platform(); }
    std::unique_ptr<ContractEnv> env_;
};

TEST_F(Contract, RegistryStringReads) {
    RegistryReader reader(p().registry, p().system);
    const std::string key = kFixtureKey;
    struct Case {
        std::string path;
        const char* value;
        const char* expected;
    } cases[] = {
        {key, "Folder", "C:\\Users\\Public\\Desktop"},
        {key, "Chinese", "D:\\青苇\\资料"},
        {key, "TwoLines", "first"},
        {key, "EmbeddedNul", "ab"},
        {key, "Expand", ""},
        {key, "Count", ""},
        {key, "Empty", ""},
        {key, "Missing", ""},
        {key, "folder", "C:\\Users\\Public\\Desktop"},
        {"hkey_current_user\\software\\qingweicontract", "Folder", "C:\\Users\\Public\\Desktop"},
        {key + "\\", "Folder", "C:\\Users\\Public\\Desktop"},
        {"HKCU\\Software\\QingweiContract", "Folder", ""},
        {key + "\\Sub\\Deeper", "Leaf", "leaf value"},
        {key + "\\Sub", "Leaf", ""},
        {key + "\\NoSuchKey", "Folder", ""},
        {"HKEY_LOCAL_MACHINE\\Software\\QingweiContract", "Folder", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(reader.ReadRegString(c.path, c.value), c.expected) << c.path << " " << c.value;
}

TEST_F(Contract, RegistryRawDataAndDwords) {
    RegistryReader reader(p().registry, p().system);
    EXPECT_EQ(reader.ReadRegDword(kFixtureKey, "Count"), 3u);
    EXPECT_EQ(reader.ReadRegDword(kFixtureKey, "Folder"), 0u);
    EXPECT_EQ(reader.ReadRegDword(kFixtureKey, "Missing"), 0u);
    // Text data arrives with every NUL it holds, the terminator included.
    EXPECT_EQ(reader.ReadRegValue(kFixtureKey, "EmbeddedNul", kRegSz).value_or("?"), std::string("ab\0cd\0", 6));
    EXPECT_EQ(reader.ReadRegValue(kFixtureKey, "Empty", kRegSz).value_or("?"), std::string(1, '\0'));
    EXPECT_FALSE(reader.ReadRegValue(kFixtureKey, "Expand", kRegSz));
    const auto expand = p().registry.Query(0x80000001, "Software\\QingweiContract", "Expand", false);
    ASSERT_TRUE(expand);
    EXPECT_EQ(expand->type, kRegExpandSz);
    EXPECT_EQ(expand->data, std::string("%SystemRoot%\0", 13));
}

// Sub-keys come by name as the registry keeps them ("10" before "2"): the BIOS disk list's
// places are numbers the caller sorts itself.
TEST_F(Contract, RegistrySubKeysByName) {
    const uint32_t hkcu = 0x80000001;
    const struct {
        const char* key;
        std::optional<std::vector<std::string>> names;
    } cases[] = {
        {"Software\\QingweiContract", std::vector<std::string>{"Sub"}},
        {"software\\qingweicontract\\SUB", std::vector<std::string>{"10", "2", "Deeper"}},
        {"Software\\QingweiContract\\Sub\\Deeper", std::vector<std::string>{}},
        {"Software\\QingweiContract\\NoSuchKey", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(p().registry.SubKeys(hkcu, c.key, false), c.names) << c.key;
}

TEST_F(Contract, EnvironmentNamesIgnoreCase) {
    EXPECT_EQ(p().env.Get(kFixtureVar).value_or("?"), kFixtureVarValue);
    EXPECT_EQ(p().env.Get("qw_contract_var").value_or("?"), kFixtureVarValue);
    EXPECT_EQ(p().env.Get("SystemDrive").value_or("?"), "C:");
    EXPECT_FALSE(p().env.Get("QW_CONTRACT_NOT_SET"));
}

TEST_F(Contract, DrivesAnswerForCAndNotForAMissingLetter) {
    EXPECT_EQ(p().drives.DriveType('C'), kDriveFixed);
    const auto space = p().drives.FreeSpace('C');
    ASSERT_TRUE(space);
    EXPECT_GT(space->bytesPerSector, 0u);
    EXPECT_GT(space->sectorsPerCluster, 0u);
    EXPECT_GT(p().drives.TotalBytes('C').value_or(0), 0u);
    EXPECT_FALSE(p().drives.Volume('C').value_or(VolumeInfo{}).fileSystem.empty());

    EXPECT_EQ(p().drives.DriveType('Q'), kDriveNoRootDir);
    EXPECT_FALSE(p().drives.TotalBytes('Q'));
    EXPECT_FALSE(p().drives.FreeSpace('Q'));
}

TEST_F(Contract, FoldersAreCreatedWithTheirParents) {
    const std::string base = env_->scratch();
    const std::string deep = base + "\\QWGhost\\资料备份\\子目录";
    EXPECT_FALSE(p().files.FolderExists(deep));
    EXPECT_TRUE(p().files.CreateFolders(deep));
    EXPECT_TRUE(p().files.FolderExists(deep));
    EXPECT_TRUE(p().files.FolderExists(base + "\\qwghost\\资料备份"));  // names ignore case
    EXPECT_FALSE(p().files.FileExists(deep));
    EXPECT_TRUE(p().files.CreateFolders(deep));  // existing folders are fine
    EXPECT_FALSE(p().files.FolderExists(base + "\\Missing"));
}

TEST_F(Contract, ShellLinksRoundTripAndReplace) {
    const std::string base = env_->scratch();
    ASSERT_TRUE(p().files.CreateFolders(base));
    const std::string linkFile = base + "\\青苇一键重装系统.lnk";
    CreateShortcut(p().shell, "C:\\Program Files\\青苇\\qingwei.exe", "", linkFile, "青苇一键重装系统");
    EXPECT_TRUE(p().files.FileExists(linkFile));
    auto link = p().shell.LoadShellLink(linkFile);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, "C:\\Program Files\\青苇\\qingwei.exe");
    EXPECT_EQ(link->workingFolder, "C:\\Program Files\\青苇\\");
    EXPECT_EQ(link->description, "青苇一键重装系统");
    EXPECT_EQ(link->arguments, "");

    CreateShortcut(p().shell, "C:\\Other\\b.exe", "/x", linkFile, "second");
    link = p().shell.LoadShellLink(linkFile);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->target, "C:\\Other\\b.exe");
    EXPECT_EQ(link->arguments, "/x");
    EXPECT_EQ(link->description, "second");
    EXPECT_FALSE(p().shell.LoadShellLink(base + "\\none.lnk"));
}

TEST_F(Contract, ProgramCarriesItsFileVersion) {
    EXPECT_EQ(GetFileVersionText(p().program), "2.1.1.1001");
    EXPECT_FALSE(p().program.FilePath().empty());
}

// C: is partition 1 of disk 0 in the fixture machine and in a fresh Wine prefix.
TEST_F(Contract, VolumeOfCIsFirstPartitionOfDiskZero) {
    for (const char letter : {'C', 'c'}) {
        const auto n = p().volumes.DeviceNumber(letter);
        ASSERT_TRUE(n) << letter;
        EXPECT_EQ(n->deviceNumber, 0u) << letter;
        EXPECT_EQ(n->partitionNumber, 1u) << letter;
    }
    EXPECT_EQ(p().volumes.QueryDosDevice("C:"), "\\Device\\HarddiskVolume1");
    EXPECT_NE(p().volumes.BusType('C').value_or(kBusTypeUsb), kBusTypeUsb);
    DiskMapper disks(p());
    EXPECT_EQ(disks.GetDirectDiskPartition('C').Text(), "1:1");
    EXPECT_EQ(disks.GetVolumePartitionNumber('C'), "1");
    EXPECT_TRUE(disks.DriveExists('C'));
}

TEST_F(Contract, VolumeQueriesOfAMissingLetterAnswerNothing) {
    EXPECT_FALSE(p().volumes.DeviceNumber('Q'));
    EXPECT_FALSE(p().volumes.FirstExtent('Q'));
    EXPECT_FALSE(p().volumes.PartitionStyle('Q'));
    EXPECT_FALSE(p().volumes.BusType('Q'));
    EXPECT_EQ(p().volumes.QueryDosDevice("Q:"), "");
    DiskMapper disks(p());
    EXPECT_EQ(disks.GetImagingDiskPartition('Q').Text(), "nil");
    EXPECT_FALSE(disks.DriveExists('Q'));
}

// The drive layout is the one answer behind the partition offsets and the signature: they
// answer together and agree, and C: lies where the table says. (Under Wine no physical
// drive answers: then none of them does.)
TEST_F(Contract, DriveLayoutAgreesWithTheOtherDiskQueries) {
    Volumes& v = p().volumes;
    const auto layout = v.PhysicalDiskLayout(0);
    const auto offsets = v.PhysicalDiskPartitionOffsets(0);
    ASSERT_EQ(layout.has_value(), offsets.has_value());
    EXPECT_FALSE(v.PhysicalDiskLayout(kMaxDisks + 7));
    if (!layout) {
        EXPECT_FALSE(v.DiskSignature(0));
        return;
    }
    std::vector<int64_t> fromLayout;
    for (const auto& part : layout->partitions) fromLayout.push_back(part.offset);
    EXPECT_EQ(fromLayout, *offsets);
    EXPECT_EQ(v.DiskSignature(0), layout->style == kPartitionStyleMbr ? std::optional<uint32_t>(layout->mbrSignature)
                                                                       : std::nullopt);
    EXPECT_EQ(layout->style, v.PartitionStyle('C').value_or(layout->style));
    EXPECT_EQ(layout->gptDiskGuid.empty(), layout->style != kPartitionStyleGpt);
    const auto c = v.FirstExtent('C');
    ASSERT_TRUE(c);
    bool found = false;
    for (const auto& part : layout->partitions) {
        found |= part.offset == c->startingOffset && part.length == c->length;
        EXPECT_EQ(part.typeGuid.empty(), layout->style != kPartitionStyleGpt);
        EXPECT_EQ(part.partitionGuid.empty(), layout->style != kPartitionStyleGpt);
    }
    EXPECT_TRUE(found) << "C: at " << c->startingOffset;
}

// The encryption is read from the disk under the volume's first extent: a letter without an
// extent never answers, a drive whose layout answers is read too, and the fixture's volumes
// are plain. (Under Wine no physical drive answers: then C: answers nothing either.)
TEST_F(Contract, BitLockerQueryReadsTheDiskUnderTheVolume) {
    Volumes& v = p().volumes;
    for (const char letter : {'C', 'c', 'Q'}) {
        const auto extent = v.FirstExtent(letter);
        const auto encrypted = v.IsBitLockerVolume(letter);
        if (!extent) {
            EXPECT_FALSE(encrypted) << letter;
        } else if (v.PhysicalDiskLayout(extent->diskNumber)) {
            EXPECT_TRUE(encrypted) << letter << " was not read";
        }
        EXPECT_FALSE(encrypted.value_or(false)) << letter;
    }
    EXPECT_EQ(v.IsBitLockerVolume('C'), v.IsBitLockerVolume('c'));
}

TEST_F(Contract, RawDosDeviceNamesComeAndGo) {
    const std::string target = "\\Device\\Harddisk0\\Partition1";
    p().volumes.DefineRawDosDevice("Q:", target);
    EXPECT_EQ(p().volumes.QueryDosDevice("Q:"), target);
    p().volumes.RemoveDosDevice("Q:");
    EXPECT_EQ(p().volumes.QueryDosDevice("Q:"), "");
}

}  // namespace
}  // namespace qw::contract
