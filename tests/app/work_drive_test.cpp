// Choosing the work drive over tables of machines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/sys_fun.h"
#include "sim_fixture.h"

namespace qw {
namespace {

// Runs ChooseWorkDrive on small simulated PCs and checks which drive it settles on. Each table row
// lists drives; ProfileFor turns the row into a JSON profile, TempMachine simulates that PC, and
// the drive text that comes back is compared with the row's. Rows are filled in by position, so
// the order of these members is part of what the table means. A separate test at the end checks
// FreeGibibytes.
struct Drive {
    char letter;
    double freeGb;         // fixed drives only
    bool hasQWGhost = false;
    const char* kind = "";  // "" fixed disk, else an other_drives type
    bool usb = false;       // a USB hard disk of its own that reports itself fixed
};

struct WorkDriveCase {
    const char* name;
    std::vector<Drive> drives;
    std::string expected;
    const char* systemDrive = "C:";
};

// GoogleTest finds this by argument lookup and prints the row's name on a failure; without it the
// struct would be shown as raw bytes.
void PrintTo(const WorkDriveCase& c, std::ostream* os) { *os << c.name; }

// Sorts the row's drives into the profile's lists: ordinary fixed drives share one disk, each USB
// drive gets a disk of its own, and the rest go to "other_drives".
std::string ProfileFor(const WorkDriveCase& c) {
    nlohmann::json disks = nlohmann::json::array();
    nlohmann::json parts = nlohmann::json::array(), others = nlohmann::json::array(), folders = nlohmann::json::array();
    for (const auto& d : c.drives) {
        // A drive with a kind has no partition entry, so its freeGb and hasQWGhost are ignored.
        if (*d.kind) {
            others.push_back({{"letter", std::string(1, d.letter)}, {"type", d.kind}});
            continue;
        }
        const nlohmann::json part = {{"letter", std::string(1, d.letter)}, {"size_gb", 1000}, {"free_gb", d.freeGb}};
        if (d.usb)
            disks.push_back(nlohmann::json::object({{"bus", "usb"}, {"partitions", nlohmann::json::array({part})}}));
        else
            parts.push_back(part);
        // Reached for USB disks as well, which lets a row put the folder on a disk that must be
        // passed over.
        if (d.hasQWGhost) folders.push_back(std::string(1, d.letter) + ":\\QWGhost");
    }
    // Added after the loop, once `parts` is complete, and put first so that the shared disk comes
    // before the USB disks. It is there even when the row has no ordinary fixed drive.
    disks.insert(disks.begin(), nlohmann::json::object({{"partitions", parts}}));
    nlohmann::json j = {{"windows", {{"major", 5}, {"minor", 1}}},
                        {"environment", {{"SystemDrive", c.systemDrive}}},
                        {"disks", disks},
                        {"other_drives", others},
                        {"folders", folders}};
    return j.dump();
}

class ChooseWorkDriveTest : public ::testing::TestWithParam<WorkDriveCase> {};

TEST_P(ChooseWorkDriveTest, PicksTheExpectedDrive) {
    const auto& c = GetParam();
    test::TempMachine m(ProfileFor(c));
    auto& p = m.platform();
    std::string result;
    ChooseWorkDrive(p.env, p.drives, p.files, p.volumes, result);
    EXPECT_EQ(result, c.expected);
}

// Sizes are compared after rounding to hundredths: 30.001 and 30.004 both count as 30.00, so D:
// keeps the lead, while 30.006 becomes 30.01 and E: wins. With "c:" as the system drive, C: no
// longer matches it and competes like the others, so its 50 beats D:'s 20.
const WorkDriveCase kCases[] = {
    {"SecondDriveWithLessSpaceThanSystem", {{'C', 50}, {'D', 20}}, "D:"},
    {"MostFreeNonSystemDrive", {{'C', 10}, {'D', 30}, {'E', 20}}, "D:"},
    // When C: has the most space, the last fixed drive wins whatever D: has.
    {"SystemHasMostSpaceLastDriveWins", {{'C', 50}, {'D', 20}, {'E', 30}}, "E:"},
    {"SystemHasMostSpaceLastDriveWinsEvenIfSmaller", {{'C', 50}, {'D', 30}, {'E', 20}}, "E:"},
    {"ExistingFolderWinsAtOnce", {{'C', 10}, {'D', 90}, {'E', 20, true}}, "E:"},
    {"ExistingFolderOnSystemDriveDoesNotStop", {{'C', 10, true}, {'D', 30}, {'E', 20}}, "D:"},
    {"OnlySystemDriveFixed", {{'C', 10}, {'D', 0, false, "cdrom"}, {'F', 0, false, "removable"}}, "C:"},
    // Equal to two decimals: the lower letter keeps the lead.
    {"TieAtTwoDecimalsKeepsLowerLetter", {{'C', 10}, {'D', 30.001}, {'E', 30.004}}, "D:"},
    {"HundredthsStillCount", {{'C', 10}, {'D', 30.001}, {'E', 30.006}}, "E:"},
    {"ZeroFreeNeverBest", {{'C', 0}, {'D', 0}}, "D:"},
    {"NoFixedDriveKeepsEntryValue", {{'D', 0, false, "cdrom"}}, ""},
    {"SystemDriveNotFirst", {{'C', 80}, {'D', 10}}, "C:", "D:"},
    {"ComparisonIsCaseSensitive", {{'C', 50}, {'D', 20}}, "C:", "c:"},
    {"QWGhostAfterSystemDriveIsTakenEvenWhenSmaller", {{'C', 90}, {'D', 1, true}}, "D:"},
    // A USB hard disk reporting itself fixed is invisible to the boot-time imaging tool.
    {"UsbDiskReportingFixedIsPassedOver", {{'C', 10}, {'D', 20}, {'E', 900, false, "", true}}, "D:"},
    {"QWGhostOnUsbDiskIsPassedOver", {{'C', 10}, {'D', 20}, {'E', 900, true, "", true}}, "D:"},
    {"OnlySystemDriveAndUsbDisk", {{'C', 10}, {'E', 900, false, "", true}}, "C:"},
};

// The row's name becomes part of the test's name, so names must be unique and hold only letters
// and digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, ChooseWorkDriveTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FreeGibibytes, RoundsToTwoDecimalsAndReadsZeroForMissingDrives) {
    // 21474836480 bytes are 20 times 2^30, hence exactly 20.0 below. The profile has no Q:, which
    // must read as 0 and not as an error.
    test::TempMachine m(R"({"windows":{"major":6,"minor":1},
        "disks":[{"partitions":[{"letter":"C","size_gb":100,"free_bytes":21474836480}]}]})");
    EXPECT_DOUBLE_EQ(FreeGibibytes(m.platform().drives, 'C'), 20.0);
    EXPECT_DOUBLE_EQ(FreeGibibytes(m.platform().drives, 'Q'), 0.0);
}

}  // namespace
}  // namespace qw
