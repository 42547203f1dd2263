// What a broken or hostile catalogue server can make the check page's load cost: the caps
// and time limits each fetch is given, the pictures' shared budget, errors inside the load,
// and a window closed while the load hangs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <new>

#include "ui_fixture.h"

namespace qw::test {
namespace {

// Five entries whose pictures are all on one host.
std::string FiveEntries() {
    // Each line has nine fields parted by bars, the second being the picture's address, and ends
    // with CR LF.
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += "Win" + std::to_string(i) + "|http://pics.test/" + std::to_string(i) +
                ".jpg|http://srv.test/a.gho|t|e|X64|a.gho|d|b\r\n";
    return text;
}

HttpResponse Ok(std::string body) {
    HttpResponse r;
    r.transferred = true;
    r.status = 200;
    r.body = std::move(body);
    return r;
}

// The worker is waited for first, so its result is there when the timer ticks pick it up. The
// limit of 100 ticks keeps a timer that never stops from hanging the test.
void RunCheck(UiMachine& pc) {
    pc.main.Click("Label3");
    pc.main.WaitForCatalogueWorker();
    for (int i = 0; i < 100 && pc.main.at("Timer1").enabled; ++i) pc.main.TimerFired("Timer1");
}

TEST(CatalogueLimits, EachFetchIsCappedAndThePicturesShareOneBudget) {
    UiMachine pc;
    // With the clock frozen, time passes as the handler below moves it, and no real waiting is
    // needed.
    pc.sim().clock().Freeze(LocalTime{2024, 5, 1, 10, 0, 0}, 1000, 1);
    std::vector<std::string> pictures;
    pc.sim().http().SetHandler([&](const std::string& url, const std::vector<HttpHeader>&) {
        if (url.find("xitongbiao.txt") != std::string::npos) return Ok(FiveEntries());
        // A dead picture host: each fetch runs to the end of the time it was given.
        pictures.push_back(url);
        // The limits of the request being answered are already the last in the list when the
        // handler runs.
        const HttpLimits given = pc.sim().http().RequestedLimits().back();
        const uint32_t now = pc.sim().clock().TickCount();
        // Moves the clock on by the whole time the fetch was given. If the first picture gets all
        // 15000 ms of the budget, nothing is left for the other four, and they are not fetched.
        pc.sim().clock().Freeze(LocalTime{2024, 5, 1, 10, 0, 0}, now + static_cast<uint32_t>(given.deadlineMs), 1);
        return HttpResponse{};
    });
    RunCheck(pc);
    EXPECT_TRUE(pc.main.ServerReachable()) << "dead pictures do not fail the check";
    EXPECT_EQ(pc.main.catalogueEntries().size(), 5u);
    const auto limits = pc.sim().http().RequestedLimits();
    // At least one picture must have been asked for, or the loop below would check nothing.
    ASSERT_GE(limits.size(), 2u);
    // 1 << 20 is 1048576 bytes, and the 2 << 20 for a picture is twice that.
    EXPECT_EQ(limits[0].maxBytes, 1u << 20) << "the catalogue";
    EXPECT_EQ(limits[0].deadlineMs, 60000);
    int picturesTime = 0;
    for (size_t i = 1; i < limits.size(); ++i) {
        EXPECT_EQ(limits[i].maxBytes, 2u << 20) << "a picture";
        picturesTime += limits[i].deadlineMs;
    }
    EXPECT_LE(picturesTime, 15000) << "all pictures together";
    EXPECT_EQ(pictures.size(), 1u) << "the first dead picture used the budget up";
}

TEST(CatalogueLimits, AnyErrorInsideTheLoadFailsTheCheckWithItsText) {
    const struct {
        const char* what;
        bool throwOnPicture;
    } cases[] = {{"memory runs out on the catalogue", false}, {"memory runs out on a picture", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UiMachine pc;
        const bool onPicture = c.throwOnPicture;
        pc.sim().http().SetHandler([onPicture](const std::string& url, const std::vector<HttpHeader>&) {
            const bool catalogue = url.find("xitongbiao.txt") != std::string::npos;
            // Throws for just one kind of request. With onPicture false the catalogue's request
            // throws; with true the catalogue is served and the first picture's request throws.
            if (catalogue != onPicture) throw std::bad_alloc();
            return Ok(FiveEntries());
        });
        RunCheck(pc);
        EXPECT_FALSE(pc.main.ServerReachable());
        EXPECT_EQ(pc.main.at("Label18").caption, "服务器连接失败！");
        EXPECT_TRUE(pc.Visible("Label71")) << "the retry button";
    }
}

TEST(CatalogueLimits, ClosingDuringAHangingLoadDoesNotWaitForIt) {
    UiMachine pc;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int pictures = 0;
    pc.sim().http().SetHandler([&](const std::string& url, const std::vector<HttpHeader>&) {
        if (url.find("xitongbiao.txt") == std::string::npos) {
            ++pictures;
            return HttpResponse{};
        }
        std::unique_lock<std::mutex> lock(m);
        // Holds the worker inside its fetch until the test sets the flag, which stands for a
        // server that does not answer.
        cv.wait(lock, [&] { return release; });
        return Ok(FiveEntries());
    });
    pc.main.Click("Label3");
    // A wait of 0 gives the result at once, and true means that the worker is still running.
    EXPECT_TRUE(pc.main.StopCatalogueWorker(0)) << "still in the network: the caller ends the process";
    {
        // The flag is changed under the mutex, so the worker can't miss the wake-up between
        // testing the flag and going to sleep.
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    // The worker uses the mutex, the condition and the counter, all locals of this test, so it has
    // to end before the counter is read and before they go away.
    pc.main.WaitForCatalogueWorker();
    EXPECT_EQ(pictures, 0) << "no fetch starts once the window closed";
    EXPECT_FALSE(pc.main.StopCatalogueWorker(0)) << "nothing left to wait for";
}

}  // namespace
}  // namespace qw::test
