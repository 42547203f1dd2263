// Which route stages on which Windows, and which one a record read back is undone by: the
// flows and the cancel ask nothing else about the Windows family.
#include "deploy/boot_route.h"

#include <gtest/gtest.h>

#include <optional>

#include "deploy/stage_text.h"

namespace qw {
namespace {

TEST(BootRoute, EachGenerationHasItsRouteOrNone) {
    const struct {
        int generation;
        std::optional<RouteId> route;
        const char* noBootFiles;
    } cases[] = {
        {5, RouteId::BootIni, stage_text::kNoBootIni},
        {6, RouteId::BcdBootSector, stage_text::kNoBootManager},
        {0, std::nullopt, nullptr},  // the version could not be read
        {4, std::nullopt, nullptr},
        {7, std::nullopt, nullptr},
        {10, std::nullopt, nullptr},
        {-1, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generation);
        const BootRoute* route = ChooseBootRoute(c.generation);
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

    for (const int generation : {5, 6}) {
        StagingRecord record;
        StagingEntry s;
        s.number = 1;
        s.flow = "reinstall";
        s.generation = ChooseBootRoute(generation)->RecordedGeneration();
        s.loaderRoot = "C:";
        record.stagings.push_back(s);
        const auto back = StagingRecord::Parse(record.Serialize());
        ASSERT_TRUE(back) << generation;
        EXPECT_EQ(ChooseBootRoute(back->stagings[0].generation), ChooseBootRoute(generation)) << generation;
    }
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
