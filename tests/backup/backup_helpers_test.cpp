// The wait, the time texts and the record file bakt.ini.
#include "backup/backup_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include "backup_fixture.h"

namespace qw::test {
namespace {

// Checks the helpers beneath the backup pages: the message-pumping wait, the two time formats,
// file times in local time, and writing and reading bakt.ini. Each test takes a simulated PC or
// clock with a set time, so texts, tick readings and file bytes can be compared exactly. In this
// first test each clock reading moves the tick on by `step`: from 1000 in steps of 50, a start
// reading and ten checks see 50 to 500 ms gone, and the nine checks before the last each sleep for
// the time left, 450 down to 50.
TEST(Delay, WaitsOnTheTickCounterAsleepBetweenPumpsAndEndsEarlyWhenItWraps) {
    const struct {
        const char* what;
        uint32_t firstTick;
        uint32_t step;
        int32_t ms;
        uint32_t readings;  // start reading included
        int waits;          // sleeps until a message or the rest of the time
        uint64_t waitedMs;  // what they asked for: each the time still left
    } cases[] = {
        {"500 ms in steps of 50", 1000, 50, 500, 11, 9, 450 + 400 + 350 + 300 + 250 + 200 + 150 + 100 + 50},
        {"0 ms: messages once", 1000, 50, 0, 2, 0, 0},
        {"a step longer than the wait", 1000, 700, 500, 2, 0, 0},
        {"the counter wraps past 2^32: the difference still counts", 0xFFFFFFF0u, 50, 500, 11, 9, 2250},
        {"the counter changes sign: the wait ends early", 0x7FFFFFF0u, 50, 500, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new PC for each case, because the wait and pump totals below are compared as they
        // stand.
        BackupPc pc;
        pc.sim().clock().Freeze(LocalTime{2024, 1, 5, 9, 7, 0}, c.firstTick, c.step);
        // Readings made before the call are taken off, so only those of Delay itself count.
        const uint32_t before = pc.sim().clock().readings();
        Delay(pc.platform(), c.ms);
        EXPECT_EQ(pc.sim().clock().readings() - before, c.readings);
        EXPECT_EQ(pc.sim().processes().waits(), c.waits);
        EXPECT_EQ(pc.sim().processes().waitedMs(), c.waitedMs);
        EXPECT_EQ(pc.sim().processes().pumps(), c.waits + 1) << "one pump after each wait, and one first";
    }
}

// The stamp pads its numbers, has two spaces before the time and leaves out the seconds; the file
// time pads nothing and keeps them.
TEST(TimeTexts, StampAndFileTimeFormats) {
    const struct {
        LocalTime t;
        const char* stamp;
        const char* fileTime;
    } cases[] = {
        {{2024, 1, 5, 9, 7, 3}, "2024/01/05  09:07", "2024-1-5 9:7:3"},
        {{1999, 12, 31, 23, 59, 59}, "1999/12/31  23:59", "1999-12-31 23:59:59"},
        {{2030, 10, 10, 0, 0, 0}, "2030/10/10  00:00", "2030-10-10 0:0:0"},
    };
    for (const auto& c : cases) {
        sim::SimClock clock;
        clock.Freeze(c.t);
        EXPECT_EQ(NowStampText(clock), c.stamp);
        EXPECT_EQ(FormatFileTime(c.t), c.fileTime);
    }
}

TEST(TimeTexts, FileTimesAreTheFilesTimesInLocalTime) {
    BackupPc pc;
    pc.Write("D:\\img.gho", "image");
    // 09:07:03 on 5 January 2024 in China Standard Time is 01:07:03 UTC.
    tm utc{};
    // tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
    utc.tm_year = 124;
    utc.tm_mon = 0;
    utc.tm_mday = 5;
    utc.tm_hour = 1;
    utc.tm_min = 7;
    utc.tm_sec = 3;
    // timegm reads the fields as UTC whatever the host's time zone; mktime would make the result
    // depend on it.
    const time_t accessed = timegm(&utc);
    // utimensat takes the access time first and the write time second. The write time is one day
    // (86400 s) earlier, so a mix-up of the two would show.
    const timespec times[2] = {{accessed, 0}, {accessed - 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, pc.machine().HostPath("D:\\img.gho")->c_str(), times, 0), 0);
    std::string created, written, last;
    GetFileTimeTexts(pc.platform(), "D:\\img.gho", created, written, last);
    EXPECT_EQ(last, "2024-1-5 9:7:3");
    EXPECT_EQ(written, "2024-1-4 9:7:3");
    // The three strings still hold the first file's texts here, so the check also proves that a
    // failure clears them.
    GetFileTimeTexts(pc.platform(), "D:\\missing.gho", created, written, last);
    EXPECT_EQ(created + written + last, "") << "a file that cannot be opened gives empty texts";
}

TEST(BackupRecord, BytesAfterSequencesOfWrites) {
    struct Write {
        const char* section;
        const char* value;
    };
    // Section names match without regard to case, so "s" lands in [S]. A new file gets all three
    // headers at once, a repeated key is replaced in place, and an unknown section is added at the
    // end.
    const struct {
        const char* what;
        std::vector<Write> writes;
        const char* bytes;
    } cases[] = {
        {"a new file", {{"s", "2024/01/05  09:07"}}, "[W]\r\n[S]\r\nd=2024/01/05  09:07\r\n[D]\r\n"},
        {"two groups", {{"w", "A"}, {"d", "B"}}, "[W]\r\nd=A\r\n[S]\r\n[D]\r\nd=B\r\n"},
        {"an existing key", {{"w", "A"}, {"w", "C"}}, "[W]\r\nd=C\r\n[S]\r\n[D]\r\n"},
        {"the other case", {{"W", "A"}, {"w", "C"}}, "[W]\r\nd=C\r\n[S]\r\n[D]\r\n"},
        {"a missing section", {{"x", "E"}}, "[W]\r\n[S]\r\n[D]\r\n[x]\r\nd=E\r\n"},
    };
    for (const auto& c : cases) {
        BackupPc pc;
        const std::string file = std::string(kDataBak) + "\\bakt.ini";
        for (const auto& w : c.writes) EXPECT_TRUE(WriteBackupRecord(pc.platform(), w.section, "d", w.value, file));
        EXPECT_EQ(pc.Read(file), c.bytes) << c.what;
        // The record stays hidden after a second write too, so writing has to cope with a file
        // that is already hidden.
        EXPECT_EQ(pc.Attributes(file), kAttrHidden) << c.what;
    }
}

TEST(BackupRecord, ReadsByWindowsRulesAndGivesEmptyTextsForWhatIsMissing) {
    BackupPc pc;
    const std::string file = std::string(kDataBak) + "\\bakt.ini";
    EXPECT_EQ(ReadBackupRecord(pc.platform(), "w", "d", file), "") << "missing file";
    // Spaces around the key and value are dropped, while the two inside the stamp must survive;
    // the quotes go, and the last line has no line break.
    pc.Write(file, "[W]\r\n  D =  2024/01/05  09:07  \r\n[S]\r\nd=\"quoted\"\r\n[D]\r\nx=1");
    EXPECT_EQ(ReadBackupRecord(pc.platform(), "w", "d", file), "2024/01/05  09:07");
    EXPECT_EQ(ReadBackupRecord(pc.platform(), "S", "D", file), "quoted");
    EXPECT_EQ(ReadBackupRecord(pc.platform(), "d", "d", file), "") << "missing key";
    EXPECT_EQ(ReadBackupRecord(pc.platform(), "d", "x", file), "1") << "no final line break";
    EXPECT_EQ(ReadBackupRecord(pc.platform(), "q", "d", file), "") << "missing section";
}

}  // namespace
}  // namespace qw::test
