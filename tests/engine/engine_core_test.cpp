// The engine's portable pieces on their own: the control record, the speed meter, the
// speed limit and the count of connections.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/connection_governor.h"
#include "core/control_record.h"
#include "core/rate_limiter.h"
#include "core/settings.h"
#include "core/speed_meter.h"

namespace qwdl {
namespace {

TEST(ControlRecord, RoundTripsAndRefusesWhatItCannotTrust) {
    const ControlRecord record{"http://h/a b.gho", 1000, "\"etag-1\"", {{0, 10}, {500, 600}, {900, 1000}}};
    EXPECT_EQ(ParseControlRecord(FormatControlRecord(record)), record);
    const ControlRecord done{"http://h/x", 5, "Sun, 13 Dec 2026 00:00:00 GMT", {}};
    EXPECT_EQ(ParseControlRecord(FormatControlRecord(done)), done);

    const char* head = "qwdl-control 1\nurl http://h/x\nlength 100\nvalidator \"v\"\n";
    const std::string bad[] = {
        "",
        "qwdl-control 2\nurl http://h/x\nlength 100\nvalidator \"v\"\nend\n",  // unknown version
        std::string(head),                                                     // cut before its end
        std::string(head) + "missing 0 101\nend\n",                            // past the length
        std::string(head) + "missing 50 60\nmissing 55 70\nend\n",             // overlapping
        std::string(head) + "missing 50 60\nmissing 10 20\nend\n",             // out of order
        std::string(head) + "missing 60 60\nend\n",                            // empty range
        std::string(head) + "missing -1 5\nend\n",
        std::string(head) + "missing 1\nend\n",
        std::string(head) + "surprise 1\nend\n",
        "qwdl-control 1\nurl http://h/x\nlength 100\nvalidator \nend\n",  // no validator
        "qwdl-control 1\nurl \nlength 100\nvalidator \"v\"\nend\n",
        "qwdl-control 1\nurl http://h/x\nlength 1e5\nvalidator \"v\"\nend\n",
        "qwdl-control 1\nurl http://h/x\nlength 99999999999999999999\nvalidator \"v\"\nend\n",
    };
    for (const auto& text : bad) EXPECT_FALSE(ParseControlRecord(text)) << text;
}

TEST(SpeedMeter, AveragesOverTheLastSecondsNotSinceTheStart) {
    SpeedMeter meter;
    EXPECT_EQ(meter.BytesPerSecond(1000), 0);
    // Ten seconds at 1 MB/s, in 100 ms steps.
    int64_t t = 10000;
    for (int i = 0; i < 100; ++i, t += 100) meter.Add(t, 100000);
    EXPECT_NEAR(meter.BytesPerSecond(t), 1000000, 60000);
    // Then a stall: within the window the figure falls, after it the speed is zero.
    EXPECT_LT(meter.BytesPerSecond(t + 2500), 600000);
    EXPECT_EQ(meter.BytesPerSecond(t + 6000), 0);
    // Back at 2 MB/s: after a full window the old rate no longer counts.
    t += 6000;
    for (int i = 0; i < 60; ++i, t += 100) meter.Add(t, 200000);
    EXPECT_NEAR(meter.BytesPerSecond(t), 2000000, 120000);
}

TEST(RateLimiter, PausesOnlyWhatTheLimitAsks) {
    RateLimiter limiter;
    EXPECT_EQ(limiter.Take(0, 1 << 30), 0);  // no limit
    limiter.SetBytesPerSecond(1000000);
    EXPECT_EQ(limiter.Take(0, 500000), 500);      // half a second ahead
    EXPECT_EQ(limiter.Take(500, 500000), 500);    // the pause was taken, still at the rate
    EXPECT_EQ(limiter.Take(5000, 100000), 0);     // idle time builds a small burst only
    EXPECT_GT(limiter.Take(5000, 1000000), 700);  // not four and a half seconds of credit
    limiter.SetBytesPerSecond(0);
    EXPECT_EQ(limiter.Take(5000, 1 << 30), 0);
}

// The governor on a simulated link that gives `rate(n)` bytes a second to n connections,
// stepped every 10 ms for ten seconds as the job's overseer steps it.
struct Steered {
    std::vector<int> counts;  // each count it asked for, in order
    int64_t settledMs = -1;   // when it asked for the last one
    bool holding = false;
};
Steered Steer(const std::function<double(int)>& rate, int serverTakes, int deliverShort) {
    ConnectionGovernor g({4, 16, 50, 150, 400});
    Steered out{{g.target()}};
    int64_t bytes = 0;
    int open = g.target();
    for (int64_t t = 0; t <= 10000; t += 10) {
        bytes += static_cast<int64_t>(rate(open) / 100);
        int want = g.Update(t, bytes, open - deliverShort);
        if (want > serverTakes) {
            g.Refused(serverTakes);
            want = g.target();
        }
        open = want;
        if (want != out.counts.back()) {
            out.counts.push_back(want);
            out.settledMs = t;
        }
    }
    out.holding = g.holding();
    return out;
}

TEST(ConnectionGovernor, GrowsWhileTheLinkRewardsItAndUndoesWhatDidNot) {
    const double perConnection = 20e6;
    struct Case {
        const char* link;
        std::function<double(int)> rate;
        int serverTakes;
        int deliverShort;  // connections that never deliver
        std::vector<int> counts;
    } cases[] = {
        {"each connection limited", [&](int n) { return n * perConnection; }, 99, 0, {4, 16}},
        {"full with four", [](int) { return 1e9; }, 99, 0, {4, 16, 4}},
        {"noise only: less than half a connection's worth", [](int n) { return n > 4 ? 1.1e9 : 1e9; }, 99, 0,
         {4, 16, 4}},
        {"full with ten: the six extra close", [&](int n) { return std::min(n, 10) * perConnection; }, 99, 0,
         {4, 16, 10}},
        {"full with six", [&](int n) { return std::min(n, 6) * perConnection; }, 99, 0, {4, 16, 6}},
        {"fourteen paid nearly in full: sixteen hold", [&](int n) { return std::min(n, 14) * perConnection; }, 99,
         0, {4, 16}},
        {"a fifth connection refused", [&](int n) { return n * perConnection; }, 4, 0, {4}},
        {"a ninth connection refused", [&](int n) { return n * perConnection; }, 8, 0, {4, 8}},
        {"a ninth refused on a link full with six", [&](int n) { return std::min(n, 6) * perConnection; }, 8, 0,
         {4, 8}},
        {"one connection never delivers", [&](int n) { return n * perConnection; }, 99, 1, {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const Steered s = Steer(c.rate, c.serverTakes, c.deliverShort);
        EXPECT_EQ(s.counts, c.counts);
        // Decided quickly: growing to sixteen takes one measure, trimming a second.
        EXPECT_LT(s.settledMs, 1500);
        EXPECT_EQ(s.holding, c.deliverShort == 0);
    }
}

TEST(Settings, TakesKnownKeysWithinRangeOnly) {
    const JobOptions defaults;
    const JobOptions read =
        ApplySettings("; comment\nconnections = 6\r\nstall_seconds=12 ; twelve\nmax_attempts=3\nunknown=1\n", defaults);
    EXPECT_EQ(read.connections, 6);
    EXPECT_EQ(read.stallMs, 12000);
    EXPECT_EQ(read.maxAttempts, 3);
    const std::string ignored[] = {"connections=0",  "connections=17",  "connections=-1",
                                   "connections=4x", "stall_seconds=0", "stall_seconds=601",
                                   "max_attempts=",  "connections",     "connections=99999999999999"};
    for (const auto& line : ignored) {
        const JobOptions o = ApplySettings(line, defaults);
        EXPECT_EQ(o.connections, defaults.connections) << line;
        EXPECT_EQ(o.stallMs, defaults.stallMs) << line;
        EXPECT_EQ(o.maxAttempts, defaults.maxAttempts) << line;
    }
}

}  // namespace
}  // namespace qwdl
