// What an in-place load keeps on its partition and which of the image's root entries it
// applies: one list for the real imaging tool and the simulated one.
#include "bootjob/in_place.h"

#include <gtest/gtest.h>

namespace qw::bootjob {
namespace {

TEST(InPlace, KeepsTheFolderTheBootPathAndTheJobFilesIgnoringCase) {
    struct Case {
        const char* name;
        bool kept;
    } cases[] = {
        {"QWGhost", true},     {"qwghost", true},   {"bootmgr", true},     {"BOOTMGR", true},  {"Boot", true},
        {"ntldr", true},       {"NTDETECT.COM", true}, {"boot.ini", true}, {"boot.in_", true}, {"Novari.ima", true},
        {"nvldr", true},       {"nvldr.mbr", true}, {"Ghost.ba_", true},   {"RV.ima", true},   {"rvldr", true},
        {"rvldr.mbr", true},   {"Ghost.RV_", true}, {"ghost.try", true},   {"QWBOOT.LOG", true},
        {"Windows", false},    {"Program Files", false}, {"Users", false}, {"pagefile.sys", false},
        {"hiberfil.sys", false}, {"QWGhost2", false}, {"Boot.bak", false}, {"System Volume Information", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(KeptInPlace(c.name), c.kept) << c.name;
}

TEST(InPlace, AppliesWhatThePartitionDoesNotKeep) {
    struct Case {
        const char* name;
        bool partitionHolds, applied;
    } cases[] = {
        {"Windows", false, true},  {"QWGhost", true, false}, {"QWGHOST", false, false},
        {"bootmgr", true, false},  {"bootmgr", false, true}, {"Boot", true, false},
        {"Boot", false, true},     {"Users", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppliedInPlace(c.name, c.partitionHolds), c.applied) << c.name << " " << c.partitionHolds;
}

}  // namespace
}  // namespace qw::bootjob
