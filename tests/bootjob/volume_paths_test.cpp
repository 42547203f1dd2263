// DOS paths found on a volume that matches names exactly (ntfs-3g, vfat): names in UTF-8,
// compared ignoring case as Windows compares them, an exact match first.
#include "boottime/volume_paths.h"

#include <gtest/gtest.h>

#include <optional>

#include "bootjob/fake_machine.h"

namespace qw::boottime {
namespace {

TEST(VolumePaths, FindsNamesIgnoringCaseInUtf8) {
    test::FakeFiles files;
    for (const char* f : {"QWGhost/System/image.gho", "QWGhost/System/深度Win7.gho", "QWGhost/Système/Été.gho",
                          "a/X.gho", "a/x.gho"})
        files.files[f] = {"bytes", kArchive};
    int open = 0;
    test::FakeVolume v(files, false, open);
    struct Case {
        const char* dosPath;
        std::optional<std::string> found;
    } cases[] = {
        {"\\qwghost\\SYSTEM\\IMAGE.GHO", "QWGhost/System/image.gho"},
        {"\\QWGhost\\System\\深度win7.GHO", "QWGhost/System/深度Win7.gho"},
        {"\\QWGHOST\\système\\été.gho", "QWGhost/Système/Été.gho"},
        {"\\QWGhost\\System\\浅度Win7.gho", std::nullopt},
        {"\\QWGhost\\Systeme\\Ete.gho", std::nullopt},  // accents are no case
        {"\\a\\x.gho", "a/x.gho"},                       // the exact name wins
        {"\\A\\X.GHO", "a/X.gho"},                       // else the first in the listing
    };
    for (const auto& c : cases) EXPECT_EQ(FindOnVolume(v, c.dosPath), c.found) << c.dosPath;
    EXPECT_EQ(PathForWrite(v, "\\qwghost\\SYSTÈME\\new.gho"), "QWGhost/Système/new.gho");
}

}  // namespace
}  // namespace qw::boottime
