// Which route stages on which Windows, and which one a record read back is undone by: the
// flows and the cancel ask nothing else about the Windows family.
#include "deploy/boot_route.h"

#include <gtest/gtest.h>

#include <optional>

#include "deploy/stage_text.h"

namespace qw {
namespace {

TEST(BootRoute, EachGenerationAndFirmwareHasItsRouteOrNone) {
    const struct {
        int generation;
        Firmware firmware;
        std::optional<RouteId> route;
        const char* noBootFiles;
    } cases[] = {
        {5, Firmware::Bios, RouteId::BootIni, stage_text::kNoBootIni},
        {5, Firmware::Unknown, RouteId::BootIni, stage_text::kNoBootIni},  // XP cannot be asked
        {5, Firmware::Uefi, std::nullopt, nullptr},
        {6, Firmware::Bios, RouteId::BcdBootSector, stage_text::kNoBootManager},
        {6, Firmware::Unknown, RouteId::BcdBootSector, stage_text::kNoBootManager},
        {6, Firmware::Uefi, RouteId::UefiFirmware, stage_text::kNoEsp},
        {0, Firmware::Bios, std::nullopt, nullptr},  // the version could not be read
        {4, Firmware::Bios, std::nullopt, nullptr},
        {7, Firmware::Uefi, std::nullopt, nullptr},
        {10, Firmware::Bios, std::nullopt, nullptr},
        {-1, Firmware::Uefi, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generation);
        SCOPED_TRACE(static_cast<int>(c.firmware));
        const BootRoute* route = ChooseBootRoute(c.generation, c.firmware);
        ASSERT_EQ(route != nullptr, c.route.has_value());
        if (!route) continue;
        EXPECT_EQ(route->Id(), *c.route);
        EXPECT_EQ(route->RecordedGeneration(), c.generation);
        EXPECT_STREQ(route->NoBootFilesText(), c.noBootFiles);
    }
}

// The record keeps the generation as its number; only a number a route stores reads back.
TEST(BootRoute, ARecordsGenerationLeadsBackToTheRouteThatWroteIt) {
    const struct {
        const char* value;
        int generation;
    } cases[] = {
        {"5", 5}, {"6", 6}, {"", 0}, {"10", 0}, {"05", 0}, {" 6", 0}, {"6 ", 0}, {"0", 0}, {"x", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(RecordedGenerationOf(c.value), c.generation) << "'" << c.value << "'";

    // A record without "firmware" (every one written before UEFI) reads as BIOS.
    for (const auto& [generation, firmware] : {std::pair{5, Firmware::Bios}, std::pair{6, Firmware::Bios},
                                               std::pair{6, Firmware::Uefi}}) {
        StagingRecord record;
        StagingEntry s;
        s.number = 1;
        s.flow = "reinstall";
        const BootRoute* route = ChooseBootRoute(generation, firmware);
        s.generation = route->RecordedGeneration();
        s.uefi = route->Id() == RouteId::UefiFirmware;
        s.loaderRoot = "C:";
        record.stagings.push_back(s);
        const auto back = StagingRecord::Parse(record.Serialize());
        ASSERT_TRUE(back) << generation;
        EXPECT_EQ(RouteOfRecord(back->stagings[0]), route) << generation;
    }
    const std::string old = "; 青苇一键重装系统 staging record (docs/staging-record.md)\r\n[staging 1]\r\n"
                            "flow=reinstall\r\ngeneration=6\r\nloader-root=C:\r\n";
    const auto oldBack = StagingRecord::Parse(old);
    ASSERT_TRUE(oldBack);
    EXPECT_EQ(RouteOfRecord(oldBack->stagings[0])->Id(), RouteId::BcdBootSector);
    StagingRecord unsupported;
    StagingEntry s;
    s.number = 1;
    s.generation = 10;
    s.loaderRoot = "C:";
    unsupported.stagings.push_back(s);
    EXPECT_FALSE(StagingRecord::Parse(unsupported.Serialize())) << "no route could undo it";
}

}  // namespace
}  // namespace qw
