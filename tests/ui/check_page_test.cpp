// The environment check page: the checks pass and fail each way, the facts, the worker's
// flags and Timer1 (fired by the test, 100 ms apart), next and retry.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "catalogue/minisign_tool.h"
#include "ui_fixture.h"

namespace qw::test {
namespace {

using Lines = std::vector<std::string>;

// A single entry without a hash, so a successful load gives a list of exactly one row. Loading it
// costs two requests, one for this text and one for its picture.
const char* const kOneLine = "Win7|http://srv.test/a.jpg|http://srv.test/a.gho|t|e|X64|a.gho|d|b\r\n";

// A machine whose server answers with `catalogue` (status 200), or fails when it is empty.
void ServeCatalogue(UiMachine& pc, std::string catalogue) {
    // The text is captured by value because the handler runs after this function has returned,
    // when the worker makes its requests.
    pc.sim().http().SetHandler([catalogue](const std::string& url, const std::vector<HttpHeader>&) {
        HttpResponse r;
        // The default response counts as a failed transfer. Picture requests get it too, so the
        // tests using this helper show that a check passes without any picture.
        if (url.find("xitongbiao.txt") == std::string::npos || catalogue.empty()) return r;
        r.transferred = true;
        r.status = 200;
        r.body = catalogue;
        return r;
    });
}

// Fires Timer1 every 100 ms of test time until it stops, after the worker ended.
int FinishCheck(UiMachine& pc) {
    // Waiting for the worker first makes the count repeatable: the first tick already finds the
    // result, however long the thread really took.
    pc.main.WaitForCatalogueWorker();
    int elapsed = 0;
    // The limit ends the loop for a timer that never stops: at 100 ms a tick it gives up after 100
    // ticks.
    while (pc.main.at("Timer1").enabled && elapsed < 10000) {
        // The interval is added before the tick is fired, because the tick itself may change or
        // stop the timer. A check that ends on the first tick therefore returns 100.
        elapsed += pc.main.at("Timer1").interval;
        pc.main.TimerFired("Timer1");
    }
    return elapsed;
}

int Width(UiMachine& pc, const char* name) { return pc.main.at(name).bounds.width; }

std::string Profile2(const std::string& partitionsJson, const std::string& extra = "") {
    return Profile(6, partitionsJson, "", extra);
}

// Follows one clean run from the home page through the checks to the next page. Checks 1 and 2 are
// finished when Click returns, while the third needs the worker and Timer1, which is why its
// results are looked at only after FinishCheck.
TEST(CheckPage, PassesWithTwoFixedDrivesAndAReachableServer) {
    UiMachine pc;
    ServeCatalogue(pc, kOneLine);
    pc.main.Click("Label3");
    EXPECT_TRUE(pc.main.at("ScrollBox2").visible);
    EXPECT_EQ(pc.main.at("ScrollBox2").bounds, pc.main.at("ScrollBox1").bounds);
    EXPECT_EQ(pc.main.at("Image17").picture, pc.main.at("Image13").picture);
    EXPECT_EQ(pc.main.at("Label16").caption, "检测通过！");
    EXPECT_EQ(pc.main.at("Label17").caption, "检测通过！");
    // 209 is the full width of a finished line's bar. The third bar, Image34, stands at 169 while
    // its check still waits, as the next test shows.
    EXPECT_EQ(Width(pc, "Image31"), 209);
    EXPECT_EQ(Width(pc, "Image32"), 209);
    EXPECT_TRUE(pc.Visible("Label18"));
    EXPECT_TRUE(pc.main.at("Timer1").enabled);
    EXPECT_EQ(pc.main.at("Timer1").interval, 100);

    EXPECT_EQ(FinishCheck(pc), 100) << "the first tick after the worker ended finishes the check";
    EXPECT_TRUE(pc.main.CatalogueWorkerDone());
    EXPECT_TRUE(pc.main.ServerReachable());
    EXPECT_EQ(Width(pc, "Image34"), 209);
    EXPECT_EQ(pc.main.at("Label18").caption, "检测通过！");
    // The controls of a pass and those of a failure are checked as two groups, since showing one
    // group without hiding the other would leave both buttons on the page.
    for (const char* shown : {"Image40", "Image44", "Label19", "Image42"}) EXPECT_TRUE(pc.Visible(shown)) << shown;
    for (const char* hidden : {"Image52", "Image94", "Label71", "Image92"}) EXPECT_FALSE(pc.Visible(hidden)) << hidden;
    EXPECT_EQ(pc.main.catalogueEntries().size(), 1u) << "the list is filled before the next button shows";

    pc.main.MouseMove("Label19");
    EXPECT_TRUE(pc.Visible("Image45"));
    pc.main.MouseLeave("Label19");
    EXPECT_FALSE(pc.Visible("Image45"));
    pc.main.Click("Label19");
    EXPECT_TRUE(pc.main.at("ScrollBox3").visible);
    EXPECT_EQ(pc.main.at("ScrollBox3").bounds, pc.main.at("ScrollBox1").bounds);
}

// The handler holds the worker inside its first request, so the ticks meet a check that is
// certainly unfinished.
TEST(CheckPage, WaitsForTheWorkerWithTheThirdLineStillChecking) {
    UiMachine pc;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // The handler uses the locals by reference. FinishCheck below waits for the worker, so no
    // request can still be using them when the test returns and they are destroyed.
    pc.sim().http().SetHandler([&](const std::string&, const std::vector<HttpHeader>&) {
        std::unique_lock<std::mutex> lock(m);
        // The predicate makes the order harmless: a request that arrives after release was set
        // does not wait at all, so a notification sent earlier is not missed.
        cv.wait(lock, [&] { return release; });
        return HttpResponse{};
    });
    pc.main.Click("Label3");
    // Five ticks with the worker held must leave the timer running and the third line as it was,
    // so the timer only looks for the result and does not give up by itself.
    for (int i = 0; i < 5; ++i) pc.main.TimerFired("Timer1");
    EXPECT_TRUE(pc.main.at("Timer1").enabled);
    EXPECT_FALSE(pc.main.CatalogueWorkerDone());
    EXPECT_EQ(Width(pc, "Image34"), 169);
    EXPECT_EQ(pc.main.at("Label18").caption, "正在检测，请稍候...");
    {
        // The flag is set under the mutex the handler waits with, so the change cannot slip in
        // between its look at the flag and its going to sleep.
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    FinishCheck(pc);
    EXPECT_FALSE(pc.main.ServerReachable());
}

// The second click comes while the first worker is held in its request. A second worker would
// fetch the catalogue and the picture again, giving four requests instead of two, and could build
// the rows twice.
TEST(CheckPage, AStartWhileTheWorkerLoadsWaitsForThatWorker) {
    UiMachine pc;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int fetches = 0;
    pc.sim().http().SetHandler([&](const std::string& url, const std::vector<HttpHeader>&) {
        std::unique_lock<std::mutex> lock(m);
        // Counted before the wait, so a request from a second worker would be counted even while
        // it is held.
        ++fetches;
        cv.wait(lock, [&] { return release; });
        HttpResponse r;
        // Only the catalogue is delivered. The picture request fails but is still counted, which
        // is why two requests are expected below.
        r.transferred = url.find("xitongbiao.txt") != std::string::npos;
        r.status = 200;
        r.body = kOneLine;
        return r;
    });
    pc.main.Click("Label3");
    pc.main.Click("Label3");  // back on the home page and started again while loading
    EXPECT_TRUE(pc.main.at("Timer1").enabled);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    FinishCheck(pc);
    EXPECT_TRUE(pc.main.ServerReachable());
    EXPECT_EQ(pc.main.catalogueEntries().size(), 1u) << "one list, built once";
    EXPECT_EQ(fetches, 2) << "the catalogue and its picture, fetched once";
}

// Check 2 decides whether check 3 runs at all: with one fixed drive there is no third line, no
// timer and no request. The page goes straight to its failed state with the retry button.
TEST(CheckPage, OneFixedDriveFailsCheckTwoAndStartsNoWorker) {
    // A USB stick reports removable and does not count.
    UiMachine pc(Profile2(R"([{"partitions": [{"letter": "C", "size_gb": 60, "free_gb": 20}]},
                              {"bus": "usb", "removable": true,
                               "partitions": [{"letter": "E", "size_gb": 8, "free_gb": 8}]}])"));
    int fetches = 0;
    pc.sim().http().SetHandler([&](const std::string&, const std::vector<HttpHeader>&) {
        ++fetches;
        return HttpResponse{};
    });
    EXPECT_EQ(ui::CountFixedDrives(pc.platform().drives), 1);
    pc.main.Click("Label3");
    EXPECT_EQ(pc.main.at("Label17").caption, "错误:当前只有一个分区,请重新分区后再运行！");
    EXPECT_EQ(pc.main.at("Label17").textColour, ui::kRed);
    EXPECT_TRUE(pc.Visible("Image92"));
    EXPECT_FALSE(pc.Visible("Label18")) << "no third status line";
    EXPECT_FALSE(pc.main.at("Timer1").enabled);
    EXPECT_TRUE(pc.Visible("Image94"));
    EXPECT_TRUE(pc.Visible("Label71"));
    // The retry button takes the place of the next button, so the page has to move it there before
    // showing it.
    EXPECT_EQ(pc.main.at("Label71").bounds.left, pc.main.at("Label19").bounds.left);
    EXPECT_EQ(pc.main.at("Label71").bounds.top, pc.main.at("Label19").bounds.top);
    // Waits although no worker should exist. One started by mistake would otherwise still be on
    // its way when the requests are counted, and the test would pass by luck.
    pc.main.WaitForCatalogueWorker();
    EXPECT_EQ(fetches, 0);

    // Retry runs checks 1 and 2 again from a reset page.
    pc.main.MouseMove("Label71");
    // The hover picture is brought up on purpose: its absence after the click is the proof that
    // the page was reset before the checks ran again.
    EXPECT_TRUE(pc.Visible("Image93"));
    pc.main.Click("Label71");
    EXPECT_EQ(pc.main.at("Label16").caption, "检测通过！");
    EXPECT_FALSE(pc.Visible("Image93")) << "the page was reset";
    EXPECT_TRUE(pc.Visible("Image92"));
    EXPECT_EQ(fetches, 0);
}

// A failed load must not be remembered the way a good one is. The first half ends with the failure
// on the page, the second changes the server's answer and goes through the retry button.
TEST(CheckPage, ServerDownShowsTheFailureAndRetryReallyRetries) {
    UiMachine pc;
    ServeCatalogue(pc, "");
    pc.main.Click("Label3");
    FinishCheck(pc);
    EXPECT_FALSE(pc.main.ServerReachable());
    EXPECT_EQ(pc.main.at("Label18").caption, "服务器连接失败！");
    EXPECT_EQ(pc.main.at("Label18").textColour, ui::kRed);
    EXPECT_TRUE(pc.Visible("Image52"));
    EXPECT_FALSE(pc.Visible("Image42"));
    EXPECT_TRUE(pc.Visible("Label71"));
    EXPECT_FALSE(pc.Visible("Label19"));
    EXPECT_EQ(pc.main.at("Label31").caption, "错误：连接服务器失败，请稍候再试！");
    EXPECT_EQ(pc.main.at("Label31").textColour, ui::kRed);
    EXPECT_TRUE(pc.main.at("ScrollBox6").visible);

    // The server is back; it answers once the test has looked at the flag.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // The answer is held back so that the flag can be read between the click and the end of the
    // new load. With an immediate answer the worker could be done before the test looked.
    pc.sim().http().SetHandler([&](const std::string& url, const std::vector<HttpHeader>&) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return release; });
        HttpResponse r;
        r.transferred = url.find("xitongbiao.txt") != std::string::npos;
        r.status = 200;
        r.body = kOneLine;
        return r;
    });
    pc.main.Click("Label71");
    EXPECT_FALSE(pc.main.CatalogueWorkerDone()) << "a retry clears the flag before its worker starts";
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    FinishCheck(pc);
    EXPECT_TRUE(pc.main.ServerReachable());
    EXPECT_EQ(pc.main.at("Label18").caption, "检测通过！");
    EXPECT_TRUE(pc.Visible("Label19"));
    EXPECT_FALSE(pc.Visible("Label71"));
    EXPECT_FALSE(pc.main.at("ScrollBox6").visible);
    // The failure had turned this text red, so the retry has to put the colour back as well as
    // hide the cover.
    EXPECT_EQ(pc.main.at("Label31").textColour, ui::kBlack);
}

// The opposite of the retry after a failure: once a list has loaded, starting the check again uses
// it, and the request count stays at two.
TEST(CheckPage, ASecondStartAfterALoadFetchesNothing) {
    UiMachine pc;
    int fetches = 0;
    pc.sim().http().SetHandler([&](const std::string& url, const std::vector<HttpHeader>& headers) {
        ++fetches;
        // A position of 0 means that the address begins with the server's name. These expectations
        // run inside the handler, so they cover the picture's request as well as the catalogue's.
        EXPECT_EQ(url.find("http://srv.test/"), 0u);
        EXPECT_EQ(headers.size(), 2u);
        HttpResponse r;
        r.transferred = true;
        r.status = 200;
        r.body = kOneLine;
        return r;
    });
    pc.main.Click("Label3");
    FinishCheck(pc);
    EXPECT_EQ(fetches, 2) << "the catalogue and its picture";
    // Only the catalogue is removed from the cache before it is fetched; the picture may come from
    // there.
    EXPECT_EQ(pc.EventLines("url-cache delete "), Lines{"http://srv.test/soft/xitongbiao.txt"});
    pc.main.Click("Label3");
    FinishCheck(pc);
    EXPECT_EQ(fetches, 2);
    EXPECT_TRUE(pc.main.ServerReachable());
    EXPECT_EQ(pc.main.catalogueEntries().size(), 1u);
}

// A signature file the server fails to send is a connection failure, not a refusal: only a
// server that answers "not found" has no signature.
TEST(CheckPage, ASignatureThatCannotBeFetchedFailsAsTheConnection) {
    TempDir keys;
    const MinisignTool tool(keys.path(), "k");
    ASSERT_TRUE(tool.ok());
    const struct {
        const char* name;
        bool transferred;
        int status;
        const char* line;
        const char* cover;
    } cases[] = {
        {"connection dropped", false, 0, "服务器连接失败！", "错误：连接服务器失败，请稍候再试！"},
        {"server error", true, 500, "服务器连接失败！", "错误：连接服务器失败，请稍候再试！"},
        {"forbidden", true, 403, "服务器连接失败！", "错误：连接服务器失败，请稍候再试！"},
        {"not found", true, 404, "错误：服务器的系统列表没有签名，已拒绝使用！",
         "错误：服务器的系统列表没有签名，已拒绝使用！"},
        {"gone", true, 410, "错误：服务器的系统列表没有签名，已拒绝使用！",
         "错误：服务器的系统列表没有签名，已拒绝使用！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiMachine pc;
        // Signature checking is switched on here, with a key for the PC to trust. The tool never
        // signs anything: each case ends before there is a signature to verify.
        pc.state.CatalogueUnsigned = 0;
        pc.state.CatalogueKey = tool.PublicKey();
        pc.sim().http().SetHandler([&c](const std::string& url, const std::vector<HttpHeader>& headers) {
            HttpResponse r;
            r.transferred = true;
            r.status = 200;
            r.body = kOneLine;
            // The length is compared first because size() is unsigned: for a shorter address the
            // subtraction would wrap round and substr would throw.
            if (url.size() > 8 && url.substr(url.size() - 8) == ".minisig") {
                EXPECT_EQ(url, "http://srv.test/soft/xitongbiao.txt.minisig");
                EXPECT_EQ(headers.size(), 2u) << "the catalogue's request headers";
                r.transferred = c.transferred;
                r.status = c.status;
                // The body is emptied so that the case is decided by the transfer flag and the
                // status alone.
                r.body.clear();
            }
            return r;
        });
        pc.main.Click("Label3");
        FinishCheck(pc);
        EXPECT_FALSE(pc.main.ServerReachable());
        EXPECT_EQ(pc.main.at("Label18").caption, c.line);
        EXPECT_EQ(pc.main.at("Label31").caption, c.cover);
        EXPECT_TRUE(pc.main.catalogueEntries().empty());
        // The order is part of the expectation: the catalogue first, then its signature.
        EXPECT_EQ(pc.EventLines("url-cache delete "),
                  (Lines{"http://srv.test/soft/xitongbiao.txt", "http://srv.test/soft/xitongbiao.txt.minisig"}))
            << "neither comes from the cache";
    }
}

TEST(CheckPage, Facts) {
    const struct {
        const char* name;
        int major;
        const char* extra;
        const char* language;
        const char* fileSystem;
    } cases[] = {
        {"PRC on Windows 7", 6, "", "中文简体", "NTFS"},
        {"Taiwan", 6, R"(, "thread_locale": 1028)", "中文繁体", "NTFS"},
        {"English", 6, R"(, "thread_locale": 1033)", "外文", "NTFS"},
        {"no locale reads as English", 6, R"(, "thread_locale": 0)", "外文", "NTFS"},
        {"XP asks the volume", 5, "", "中文简体", "FAT32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drive C is FAT32 in every case. With major version 6 the page still says NTFS, and only
        // the case with 5 shows the volume's own answer, so the file system is read from the
        // volume there alone.
        UiMachine pc(Profile(c.major,
                             R"([{"partitions": [{"letter": "C", "size_gb": 20, "free_gb": 5, "filesystem": "FAT32"},
                                                 {"letter": "D", "size_gb": 60, "free_gb": 40}]}])",
                             "", c.extra));
        pc.main.Click("Label3");
        FinishCheck(pc);
        EXPECT_EQ(pc.main.at("Label51").caption, c.language);
        EXPECT_EQ(pc.main.at("Label58").caption, c.fileSystem);
        EXPECT_EQ(pc.main.at("Label56").caption, "C:");
        EXPECT_EQ(pc.main.at("Label30").caption, pc.state.WorkDir);
        const std::string& edition = pc.main.at("Label39").caption;
        const std::string bits = "  32位";
        // The length is compared first so that the subtraction cannot wrap. Only the end of the
        // text is fixed, including the two spaces before the number, because the Windows edition
        // in front of it differs between the cases.
        EXPECT_TRUE(edition.size() > bits.size() && edition.substr(edition.size() - bits.size()) == bits) << edition;
    }
}

TEST(CheckPage, TheDownloadFolderLinkOpensAnExistingFolderOnly) {
    UiMachine pc;
    pc.main.Click("Label3");
    FinishCheck(pc);
    EXPECT_EQ(pc.main.at("Label30").cursor, ui::Cursor::Hand);
    EXPECT_TRUE(pc.main.at("Label30").font.underline);
    pc.ClearEvents();
    pc.main.Click("Label30");
    EXPECT_EQ(pc.EventLines("open "), Lines{pc.state.WorkDir});
}

}  // namespace
}  // namespace qw::test
