// The catalogue from real servers on loopback: nginx serving the catalogue and pictures made
// at test time, and our misbehaving server for a dead, failing or stalled catalogue.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/servers.h"
#include "wizard_fixture.h"

namespace qw::test {
namespace {

namespace fs = std::filesystem;

class CatalogueServer : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_.path() / "www" / "soft");
        fs::create_directories(dir_.path() / "www" / "pics");
        const std::string jpeg = (dir_.path() / "www" / "pics" / "a.jpg").string();
        ASSERT_EQ(std::system(("convert -size 81x57 gradient:blue-white '" + jpeg + "'").c_str()), 0);
        picture_ = ReadAll(jpeg);
        ASSERT_EQ(picture_.substr(0, 3), "\xff\xd8\xff") << "a JPEG file";
        ASSERT_TRUE(nginx_.Start(dir_.path() / "nginx", dir_.path() / "www", "8m"));
    }
    void WriteCatalogue(const std::string& text) {
        std::ofstream(dir_.path() / "www" / "soft" / "xitongbiao.txt", std::ios::binary) << text;
    }
    std::string Url(const std::string& path) { return nginx_.Url("/files" + path); }
    // nginx writes a request's log line after the response went out, so the client can be
    // done before the line is there: read until `last` shows, for a few seconds at most.
    std::string AccessLog(const std::string& last) {
        std::string log;
        for (int i = 0; i < 100; ++i) {
            log = ReadAll(nginx_.accessLog());
            if (log.find(last) != std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return log;
    }

    TempDir dir_;
    Nginx nginx_;
    std::string picture_;
};

TEST_F(CatalogueServer, LoadsTheCatalogueAndItsPicturesWithTheProgramsHeaders) {
    WriteCatalogue("Win7|" + Url("/pics/A.JPG") + "|" + Url("/a.gho") + "|t|e|X64|a.gho|d|b\r\n\r\n" + "XP|" +
                   Url("/pics/missing.jpg") + "|" + Url("/b.gho") + "|t|e|X86|b.gho|d|b\r\n");
    // The picture's address is lower-cased, so the server's file is found under a.jpg.
    WizardMachine pc;
    pc.state.SoftUrl = Url("/soft/");
    pc.RunChecks();
    EXPECT_TRUE(pc.main.ServerReachable());
    ASSERT_EQ(pc.main.catalogueEntries().size(), 2u);
    EXPECT_EQ(pc.main.catalogueEntries()[1].Number, 203);
    const auto& pixels = pc.main.at("syspic201").pixels;
    ASSERT_NE(pixels, nullptr) << "the picture was fetched and decoded";
    EXPECT_EQ(pixels->width, 81);
    EXPECT_EQ(pixels->height, 57);
    ASSERT_EQ(pixels->pixels.size(), 81u * 57u * 3u);
    EXPECT_GT(pixels->pixels[0], 200) << "the top row is blue (B first)";
    EXPECT_LT(pixels->pixels[2], 60);
    EXPECT_EQ(pc.main.at("syspic203").pixels, nullptr) << "a 404 picture leaves the picture empty";
    EXPECT_EQ(pc.main.at("sysnames203").caption, "XP");
    EXPECT_EQ(pc.main.at("Label18").caption, "检测通过！");
    const std::string log = AccessLog("/files/pics/missing.jpg");
    EXPECT_NE(log.find("\"GET /files/soft/xitongbiao.txt HTTP/1.1\" 200"), std::string::npos) << log;
    EXPECT_NE(log.find("\"Mozilla/3.0 (compatible; Indy Library)\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"GET /files/pics/missing.jpg HTTP/1.1\" 404"), std::string::npos) << log;
}

TEST_F(CatalogueServer, AnEmptyCatalogueOrOnlyEmptyLinesFailTheCheck) {
    const struct {
        const char* body;
        const char* cover;
        bool coverShown;
    } cases[] = {
        {"", "错误：连接服务器失败，请稍候再试！", true},
        {"\r\n\r\n", "正在读取服务器数据，请稍候....", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        WriteCatalogue(c.body);
        WizardMachine pc;
        pc.state.SoftUrl = Url("/soft/");
        pc.RunChecks();
        EXPECT_FALSE(pc.main.ServerReachable());
        EXPECT_EQ(pc.main.at("Label18").caption, "服务器连接失败！");
        EXPECT_EQ(pc.main.at("Label31").caption, c.cover);
        EXPECT_EQ(pc.main.at("ScrollBox6").visible, c.coverShown);
    }
}

TEST_F(CatalogueServer, ACatalogueOrPictureOverItsCapIsNotTaken) {
    // A real picture of more than 2 MiB (noise does not compress) and a catalogue of more
    // than 1 MiB whose first line is a good entry.
    const std::string big = (dir_.path() / "www" / "pics" / "big.jpg").string();
    ASSERT_EQ(std::system(("convert -size 1200x1200 xc: +noise Random -quality 100 '" + big + "'").c_str()), 0);
    ASSERT_GT(fs::file_size(big), 2u << 20);
    const std::string entries = "Win7|" + Url("/pics/big.jpg") + "|" + Url("/a.gho") + "|t|e|X64|a.gho|d|b\r\n" +
                                "XP|" + Url("/pics/a.jpg") + "|" + Url("/b.gho") + "|t|e|X86|b.gho|d|b\r\n";
    WriteCatalogue(entries);
    {
        WizardMachine pc;
        pc.state.SoftUrl = Url("/soft/");
        pc.RunChecks();
        ASSERT_TRUE(pc.main.ServerReachable());
        EXPECT_EQ(pc.main.at("syspic201").pixels, nullptr) << "the picture over 2 MiB is not fetched";
        EXPECT_NE(pc.main.at("syspic202").pixels, nullptr) << "the small one is";
    }
    WriteCatalogue(entries + std::string((1 << 20) - entries.size() + 1, '\n'));
    WizardMachine pc;
    pc.state.SoftUrl = Url("/soft/");
    pc.RunChecks();
    EXPECT_FALSE(pc.main.ServerReachable()) << "a catalogue over 1 MiB fails the check";
    EXPECT_EQ(pc.main.at("Label18").caption, "服务器连接失败！");
}

TEST(CatalogueServerFailures, AFetchEndsAtItsDeadlineAndItsCap) {
    MisbehavingServer server;
    ASSERT_TRUE(server.Start());
    const struct {
        const char* path;
        HttpLimits limits;
        bool ok;
        bool tooLarge;
    } cases[] = {
        // A byte every 200 ms never trips the one-second stall time; only the deadline ends it.
        {"/drip/100/drip", {1 << 20, 1500}, false, false},
        {"/ok/1048577/over", {1 << 20, 20000}, false, true},
        {"/ok/1048576/exact", {1 << 20, 20000}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        WizardMachine pc;
        pc.sim().http().SetTimeouts(2000, 1000);
        const HttpResponse r = pc.platform().http.Get(server.Url(c.path), {}, c.limits);
        EXPECT_EQ(r.ok(), c.ok);
        EXPECT_EQ(r.tooLarge, c.tooLarge);
        EXPECT_EQ(r.body.size(), c.ok ? 1048576u : 0u);
    }
}

TEST(CatalogueServerFailures, DeadFailingAndStalledServersGiveTheErrorText) {
    MisbehavingServer server;
    ASSERT_TRUE(server.Start());
    const std::string dead = "http://127.0.0.1:" + std::to_string(FreePort()) + "/soft/";
    // The server stalls only the first response of a name: the stalled case comes first.
    const std::string cases[] = {server.Url("/stall/4000/"), dead, server.Url("/missing/100/"),
                                 server.Url("/fail/100/")};
    for (const auto& softUrl : cases) {
        SCOPED_TRACE(softUrl);
        WizardMachine pc;
        pc.sim().http().SetTimeouts(2000, 1000);  // the stall ends after one quiet second
        pc.state.SoftUrl = softUrl;
        pc.RunChecks();
        EXPECT_FALSE(pc.main.ServerReachable());
        EXPECT_EQ(pc.main.at("Label31").caption, "错误：连接服务器失败，请稍候再试！");
        EXPECT_EQ(pc.main.at("Label31").textColour, ui::kRed);
        EXPECT_TRUE(pc.Visible("Label71")) << "the retry button";
    }
}

}  // namespace
}  // namespace qw::test
