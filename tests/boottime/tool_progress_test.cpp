#include "boottime/tool_progress.h"

#include <gtest/gtest.h>

namespace qw::boottime {
namespace {

struct Said {
    const char* line;
    int percent;  // the whole job's figure after the line
};

TEST(ToolProgress, PhasesTakeTheirShareOfTheWholeJob) {
    struct Case {
        JobWork work;
        std::vector<Said> lines;
    };
    const std::vector<Case> cases = {
        {JobWork::Load,
         {{"qwghost: checking the image: 0%", 0},
          {"qwghost: checking the image: 40%", 10},
          {"qwghost: checking the image: 100%", 25},
          {"qwghost: formatting /dev/sda2", 25},
          {"qwghost: writing the partition: 0%", 25},
          {"qwghost: writing the partition: 50%", 62},
          {"qwghost: writing the partition: 100%", 100}}},
        {JobWork::Dump,
         {{"qwghost: reading the partition: 20%", 17},
          {"qwghost: reading the partition: 100%", 85},
          {"qwghost: checking the image: 60%", 94}}},
        // Lines that only look like figures move nothing; nor does a phase of another job.
        {JobWork::Dump,
         {{"qwghost: writing the partition: 50%", 0},
          {"qwghost: reading the partition: 150%", 0},
          {"qwghost: reading the partition: 50", 0},
          {"qwghost: reading the partition:50%", 0},
          {"reading the partition: 30%", 25}}},
        // The figure never goes back, even when a phase starts again.
        {JobWork::Load,
         {{"qwghost: writing the partition: 40%", 55}, {"qwghost: checking the image: 100%", 55}}},
    };
    for (const auto& c : cases) {
        ToolProgress p(c.work);
        for (const auto& s : c.lines) {
            p.Line(s.line, 0);
            EXPECT_EQ(p.Percent(), s.percent) << s.line;
        }
    }
}

TEST(ToolProgress, TimeLeftFollowsThePaceSinceTheFirstFigure) {
    ToolProgress p(JobWork::Load);
    EXPECT_FALSE(p.SecondsLeft(0));
    p.Line("qwghost: checking the image: 0%", 0);
    // The whole image checked in 60 s: a quarter of the job, so three quarters take 180 s more.
    p.Line("qwghost: checking the image: 40%", 24000);
    EXPECT_EQ(p.SecondsLeft(24000), 24u * 90 / 10) << "10% in 24 s, 90% to go";
    p.Line("qwghost: checking the image: 100%", 60000);
    EXPECT_EQ(p.SecondsLeft(60000), 180u);
    // A minute more without a figure: the pace is a quarter in two minutes now.
    EXPECT_EQ(p.SecondsLeft(120000), 360u);
    p.Line("qwghost: writing the partition: 100%", 200000);
    EXPECT_EQ(p.SecondsLeft(200000), 0u);
}

TEST(ToolProgress, NoEstimateFromTheFirstSecondsOrTheFirstPercent) {
    ToolProgress p(JobWork::Load);
    p.Line("qwghost: writing the partition: 10%", 1000);  // 32% of the whole, the pace starts here
    p.Line("qwghost: writing the partition: 20%", 5000);
    EXPECT_FALSE(p.SecondsLeft(5000)) << "4 s are too few";
    ToolProgress q(JobWork::Dump);
    q.Line("qwghost: reading the partition: 1%", 0);
    q.Line("qwghost: reading the partition: 2%", 30000);
    EXPECT_FALSE(q.SecondsLeft(30000)) << "under 3% of the job moved";
}

TEST(ToolProgress, TimeLeftText) {
    EXPECT_EQ(TimeLeftText(std::nullopt), "");
    EXPECT_EQ(TimeLeftText(0), "剩余不到 1 分钟");
    EXPECT_EQ(TimeLeftText(59), "剩余不到 1 分钟");
    EXPECT_EQ(TimeLeftText(60), "剩余约 1 分钟");
    EXPECT_EQ(TimeLeftText(61), "剩余约 2 分钟");
    EXPECT_EQ(TimeLeftText(725), "剩余约 13 分钟");
}

}  // namespace
}  // namespace qw::boottime
