// Generated layouts, every staging flow and pairs of them, faults injected: after the
// stagings and up to three starts every PC starts its Windows, with exactly the intended
// partitions changed. `qwsim soak` plays many more of the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>

#include "layout_check.h"

namespace qw {
namespace {

// A fresh folder for the soak's machines, memory-backed where the system has it: the soak
// writes hundreds of small machines.
std::filesystem::path SoakDir() {
    std::random_device rd;
    const auto base = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path();
    return base / ("qwsoak-test-" + std::to_string(rd()));
}

TEST(LayoutSoak, EveryGeneratedLayoutKeepsThePromise) {
    const soak::SoakTotals t = soak::Soak(1, 200, false, SoakDir());
    std::string reports;
    for (const auto& r : t.reports) reports += r + "\n";
    EXPECT_EQ(t.violations, 0u) << reports;
    EXPECT_EQ(t.layouts, 200u);
    // A generator or checker that made every staging refuse would prove nothing.
    EXPECT_GT(t.stepsStaged, t.scenarios / 3);
    EXPECT_GT(t.stepsRefused, 0u);
}

// Layouts where a cancel whose protected loader files could not be deleted (and whose record
// could not be updated either) once took the job file away first: the next look then took the
// staging for one its boot had consumed and said nothing was pending, leaving the files.
TEST(LayoutSoak, ACancelStoppedHalfWayIsFinishedByTheNextOne) {
    for (const uint64_t layout : {281u, 812u}) {
        const soak::SoakTotals t = soak::Soak(layout, 1, true, SoakDir());
        std::string reports;
        for (const auto& r : t.reports) reports += r + "\n";
        EXPECT_EQ(t.violations, 0u) << "layout " << layout << "\n" << reports;
    }
}

// The space the generator covers: the features the stagings depend on all occur.
TEST(LayoutSoak, TheGeneratorCoversTheLayoutsThatMatter) {
    std::set<std::string> seen;
    for (uint64_t n = 1; n <= 300; ++n) {
        const soak::Layout l = soak::GenerateLayout(n);
        EXPECT_EQ(l.profileJson, soak::GenerateLayout(n).profileJson) << "layout " << n << " is not reproducible";
        for (const char* feature : {"XP", "gen6", "usb-stick", "usb mbr", "gpt", "ata", "#5", "cd ", "with disc",
                                    "disk count", "letters taken", "disk3", " -", "boot.ini attributes 39",
                                    "*(FAT32)", "nearly full", "nvme", "(ESP)", "*(BitLocker)"})
            if (l.summary.find(feature) != std::string::npos) seen.insert(feature);
    }
    EXPECT_EQ(seen.size(), 19u) << ::testing::PrintToString(seen);
}

}  // namespace
}  // namespace qw
