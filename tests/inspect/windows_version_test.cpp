// Edition names, generation codes and bitness from the values the system reports.
#include <gtest/gtest.h>

#include "inspect/registry_path.h"
#include "inspect/windows_version.h"
#include "sim_fixture.h"

namespace qw {
namespace {

struct EditionCase {
    uint32_t major, minor;
    uint8_t productType;
    uint16_t suiteMask;
    uint16_t arch;
    int r2;
    const char* registryText;
    const char* expected;
};

const EditionCase kEditions[] = {
    {4, 0, 1, 0, 0, 0, "", "Windows95"},
    {4, 1, 1, 0, 0, 0, "", "Windows98"},
    {4, 9, 1, 0, 0, 0, "", "WindowsMe"},
    {4, 2, 1, 0, 0, 0, "", ""},
    {5, 0, 1, 0, 0, 0, "", "Windows2000"},
    {5, 0, 3, 0, 0, 0, "", "WinServer2000"},
    {5, 1, 1, 0, 0, 0, "", "WindowsXP"},
    {5, 1, 3, 0, 0, 1, "", "WindowsXP"},
    {5, 2, 1, 0, 9, 1, "", "WindowsXp64"},      // the R2 flag does not matter here
    {5, 2, 1, 0, 0, 0, "", "WinServer2003"},    // a 32-bit program on XP x64 sees architecture 0
    {5, 2, 1, 0, 0, 1, "", "WinServer2003R2"},
    {5, 2, 3, 0, 9, 0, "", "WinServer2003"},
    {5, 2, 3, 0x8000, 0, 0, "", "WinHomeServer"},
    {5, 2, 3, 0x8000, 0, 1, "", "WinHomeServer"},
    {5, 2, 3, 0x8010, 0, 0, "", "WinServer2003"},
    {5, 1, 1, 0x8000, 0, 0, "", "WindowsXP"},    // the home-server override is for 5.2 only
    {6, 0, 1, 0, 0, 0, "", "WinVista"},
    {6, 0, 2, 0, 0, 0, "", "WinServer2008"},
    {6, 1, 1, 0, 0, 0, "", "Windows7"},
    {6, 1, 3, 0, 0, 0, "", "WinServer2008R2"},
    {6, 2, 1, 0, 0, 0, "6.2", "Windows8"},
    {6, 2, 3, 0, 0, 0, "6.2", "WinServer2012"},
    {6, 2, 1, 0, 0, 0, "6.3", "Windows8.1"},
    {6, 2, 3, 0, 0, 0, "6.3", "Windows8.1"},
    {6, 2, 1, 0, 0, 0, "6.3 ", "Windows8"},
    {6, 2, 1, 0, 0, 0, "", "Windows8"},
    {6, 1, 1, 0, 0, 0, "6.3", "Windows7"},        // the registry text matters for 6.2 only
    {6, 3, 1, 0, 0, 0, "", "Windows8Blue"},
    {6, 3, 3, 0, 0, 0, "", "WinServer8Blue"},
    {6, 4, 1, 0, 0, 0, "", ""},
    {10, 0, 1, 0, 0, 0, "10.0", ""},
};

TEST(EditionNameFor, FollowsTheTableAndItsOverrides) {
    for (const auto& c : kEditions) {
        VersionRecord v{c.major, c.minor, 0, c.productType, c.suiteMask};
        EXPECT_EQ(EditionNameFor(v, c.arch, c.r2, RegistryVersion{c.registryText}), c.expected)
            << c.major << "." << c.minor << " type " << int(c.productType) << " suite " << c.suiteMask
            << " arch " << c.arch << " r2 " << c.r2 << " reg '" << c.registryText << "'";
    }
}

// Windows 10 and 11 report 6.2 and keep "6.3" in CurrentVersion; the major number and the
// build say which they are. Without the major number it stays 8.1.
TEST(EditionNameFor, TenAndElevenByTheirBuilds) {
    const struct {
        uint8_t productType;
        uint32_t majorNumber, build;
        const char* expected;
    } cases[] = {
        {1, 10, 10240, "Windows10"},     {1, 10, 19045, "Windows10"},     {1, 10, 21999, "Windows10"},
        {1, 10, 22000, "Windows11"},     {1, 10, 26100, "Windows11"},     {1, 10, 0, "Windows10"},
        {3, 10, 14393, "WinServer2016"}, {3, 10, 17134, "WinServer2016"}, {3, 10, 17763, "WinServer2019"},
        {2, 10, 20348, "WinServer2022"}, {3, 10, 26100, "WinServer2025"}, {1, 0, 22631, "Windows8.1"},
        {3, 0, 20348, "Windows8.1"},     {1, 6, 22631, "Windows8.1"},
    };
    for (const auto& c : cases) {
        const VersionRecord v{6, 2, 9200, c.productType, 0};
        EXPECT_EQ(EditionNameFor(v, kArchAmd64, 0, {"6.3", c.majorNumber, c.build}), c.expected)
            << int(c.productType) << " " << c.majorNumber << " " << c.build;
        // The registry's word counts only beside what the system reports as 6.2 with "6.3".
        EXPECT_EQ(EditionNameFor(v, kArchAmd64, 0, {"6.2", c.majorNumber, c.build}),
                  c.productType == 1 ? "Windows8" : "WinServer2012");
    }
}

struct MachineCase {
    const char* profile;
    int generation;
    const char* edition;
    const char* bitness;
};

TEST(WindowsVersionOnProfiles, GenerationEditionAndBitness) {
    const MachineCase cases[] = {
        {"xp-one-disk.json", 5, "WindowsXP", "X86"},
        {"win7-boot-partition.json", 6, "Windows7", "X64"},
        {"server81-reports-62.json", 6, "Windows8.1", "X64"},
        {"win11-nvme.json", 6, "Windows11", "X64"},
        {"c-only-cd-usb.json", 6, "Windows7", "X86"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        auto m = sim::SimMachine::Create(test::ProfilesDir() / c.profile, dir.path() / "pc");
        sim::SimPlatform sp(m);
        RegistryReader reader(sp.platform().registry, sp.platform().system);
        EXPECT_EQ(GetWindowsGeneration(sp.platform().system), c.generation) << c.profile;
        EXPECT_EQ(GetWindowsEditionName(sp.platform().system, reader), c.edition) << c.profile;
        EXPECT_EQ(GetBitnessText(sp.platform().system), c.bitness) << c.profile;
    }
}

TEST(WindowsVersion, FailedQueryGivesZeroAndEmptyName) {
    test::TempMachine m(R"({"windows":{"version_query_fails":true}})");
    RegistryReader reader(m.platform().registry, m.platform().system);
    EXPECT_EQ(GetWindowsGeneration(m.platform().system), 0);
    EXPECT_EQ(GetWindowsEditionName(m.platform().system, reader), "");
}

TEST(WindowsVersion, ReportedTenIsGenerationTen) {
    test::TempMachine m(R"({"windows":{"major":10,"minor":0}})");
    RegistryReader reader(m.platform().registry, m.platform().system);
    EXPECT_EQ(GetWindowsGeneration(m.platform().system), 10);
    EXPECT_EQ(GetWindowsEditionName(m.platform().system, reader), "");
}

TEST(Is64BitWindows, NeedsEmulationAndA64BitNativeArchitecture) {
    struct Case {
        const char* wow64;   // JSON: true, false or null (entry point missing)
        const char* native;  // JSON number or null
        bool expected;
    } cases[] = {
        {"true", "9", true},   {"true", "6", true},     {"true", "0", false},  {"true", "12", false},
        {"false", "9", false}, {"null", "9", false},    {"true", "null", false},
    };
    for (const auto& c : cases) {
        test::TempMachine m(std::string(R"({"windows":{"major":6,"minor":1},"wow64":)") + c.wow64 +
                            R"(,"native_architecture":)" + c.native + "}");
        EXPECT_EQ(Is64BitWindows(m.platform().system), c.expected) << c.wow64 << " " << c.native;
        EXPECT_EQ(GetBitnessText(m.platform().system), c.expected ? "X64" : "X86");
    }
}

}  // namespace
}  // namespace qw
